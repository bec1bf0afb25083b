velorix_fuzz(style style_fuzz.cpp velorix_ui)
