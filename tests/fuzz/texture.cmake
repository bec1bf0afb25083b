velorix_fuzz(texture texture_fuzz.cpp velorix_graphics)
