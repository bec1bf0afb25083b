velorix_fuzz(record record_fuzz.cpp velorix_net)
