velorix_fuzz(layout layout_fuzz.cpp velorix_ui)
