velorix_fuzz(gamexml gamexml_fuzz.cpp velorix_client)
