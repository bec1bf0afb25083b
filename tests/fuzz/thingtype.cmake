velorix_fuzz(thingtype thingtype_fuzz.cpp velorix_client)
