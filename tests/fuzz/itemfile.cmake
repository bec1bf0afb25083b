velorix_fuzz(itemfile itemfile_fuzz.cpp velorix_client)
