velorix_fuzz(relayframe relayframe_fuzz.cpp velorix_net)
