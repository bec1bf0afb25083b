velorix_fuzz(zubm zubm_fuzz.cpp velorix_client velorix_testsupport)
