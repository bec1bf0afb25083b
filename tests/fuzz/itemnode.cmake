velorix_fuzz(itemnode itemnode_fuzz.cpp velorix_client)
