velorix_fuzz(font font_fuzz.cpp velorix_graphics)
