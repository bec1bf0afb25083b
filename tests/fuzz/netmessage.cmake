velorix_fuzz(netmessage netmessage_fuzz.cpp velorix_net)
