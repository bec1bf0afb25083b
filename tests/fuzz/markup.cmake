velorix_fuzz(markup markup_fuzz.cpp velorix_markup)
