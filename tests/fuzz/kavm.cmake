velorix_fuzz(kavm kavm_fuzz.cpp velorix_client velorix_testsupport)
