velorix_fuzz(gameframe gameframe_fuzz.cpp velorix_net)
