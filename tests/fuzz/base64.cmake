velorix_fuzz(base64 base64_fuzz.cpp velorix_resources)
