velorix_fuzz(cursors cursors_fuzz.cpp velorix_graphics)
