velorix_fuzz(animator animator_fuzz.cpp velorix_client)
