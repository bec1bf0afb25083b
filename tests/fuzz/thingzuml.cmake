velorix_fuzz(thingzuml thingzuml_fuzz.cpp velorix_client)
