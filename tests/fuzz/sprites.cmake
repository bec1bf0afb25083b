velorix_fuzz(sprites sprites_fuzz.cpp velorix_client)
