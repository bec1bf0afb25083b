velorix_fuzz(uifile uifile_fuzz.cpp velorix_luaapi)
