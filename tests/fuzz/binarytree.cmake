velorix_fuzz(binarytree binarytree_fuzz.cpp velorix_resources ZLIB::ZLIB)
