#pragma once

// A relay stand-in for protocols (RelaySessions): it records the sessions protocols open and the
// frames they send, and plays the relay's side (frames from the server, the end of a session) from a
// thread of its own, as the relay thread does. removeSession ends the session with end of file at once.
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <framework/net/RelaySessions.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeRelay final : public RelaySessions
{
public:
    struct Session
    {
        uint16 port = 0;
        std::vector<std::string> sent; // the frames the protocol sent, in order
        bool ended = false;
    };

    bool active = false;

    bool isActive() override { return active; }

    uint32 addSession(uint16 port, const RecvCallback& recv, const DisconnectCallback& disconnect) override
    {
        std::lock_guard lock(m_mutex);
        const uint32 id = ++m_lastId;
        m_sessions[id].port = port;
        m_callbacks[id] = {recv, disconnect};
        return id;
    }

    void removeSession(uint32 sessionId) override { end(sessionId, boost::asio::error::eof); }

    void send(uint32 sessionId, const SharedBytes& data) override
    {
        std::lock_guard lock(m_mutex);
        auto it = m_sessions.find(sessionId);
        if (it != m_sessions.end() && !it->second.ended) it->second.sent.emplace_back(data->begin(), data->end());
    }

    // The relay side. A frame from the server for the session (nothing once it has ended).
    void deliver(uint32 sessionId, const std::string& frame)
    {
        RecvCallback recv;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_callbacks.find(sessionId);
            if (it == m_callbacks.end()) return;
            recv = it->second.first;
        }
        auto bytes = std::make_shared<const std::vector<uint8>>(frame.begin(), frame.end());
        std::thread([&] { recv(bytes); }).join();
    }

    // Ends the session once, with the error; its callbacks are released afterwards.
    void end(uint32 sessionId, const boost::system::error_code& error)
    {
        std::pair<RecvCallback, DisconnectCallback> callbacks;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_callbacks.find(sessionId);
            if (it == m_callbacks.end()) return;
            callbacks = std::move(it->second);
            m_callbacks.erase(it);
            m_sessions[sessionId].ended = true;
        }
        std::thread([&] { callbacks.second(error); }).join();
    }

    Session session(uint32 sessionId)
    {
        std::lock_guard lock(m_mutex);
        return m_sessions[sessionId];
    }
    uint32 lastSessionId()
    {
        std::lock_guard lock(m_mutex);
        return m_lastId;
    }

private:
    std::mutex m_mutex;
    uint32 m_lastId = 0;
    std::map<uint32, Session> m_sessions;
    std::map<uint32, std::pair<RecvCallback, DisconnectCallback>> m_callbacks;
};
