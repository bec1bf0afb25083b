velorix_fuzz(websocket websocket_fuzz.cpp velorix_net)
