velorix_fuzz(png png_fuzz.cpp velorix_graphics)
