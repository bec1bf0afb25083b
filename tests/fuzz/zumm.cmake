velorix_fuzz(zumm zumm_fuzz.cpp velorix_client)
