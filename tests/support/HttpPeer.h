#pragma once

// A real server on 127.0.0.1 for the HTTP client's tests and benchmarks: a Python peer of
// tests/support on ephemeral ports (http_peer.py for HTTP and HTTPS, ws_peer.py for WebSockets; their
// paths are listed there), with a test CA and certificates made by the openssl command in a temporary
// directory. Listeners:
//   "plain"     plain HTTP
//   "tls"       a certificate of the test CA for localhost and 127.0.0.1
//   "wrongname" a certificate of the test CA for another host only
//   "untrusted" a self-signed certificate for localhost and 127.0.0.1
// The peer ends with this object (its standard input closes), even when the test process dies.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class HttpPeer
{
public:
    static constexpr int kPatternPeriod = 251;

    HttpPeer() = default;
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;
    ~HttpPeer() { stop(); }

    // Empty when the peer runs, else what failed.
    std::string start(const std::string& script)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velorix-http-peer-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return "no temporary directory";
        m_dir = pattern;
        if (!makeCertificates()) return "openssl could not make the certificates";

        // Made before the fork: the child of a threaded process may only exec.
        // -B: the peers' shared module leaves no compiled copy in the source tree.
        std::vector<std::string> args{"/usr/bin/python3", "-B", script};
        for (const char* name : {"tls", "wrongname", "untrusted"})
            args.insert(args.end(), {"--tls", std::string(name) + ":" + file(name, ".pem") + ":" + file(name, ".key")});
        std::vector<char*> raw;
        for (auto& arg : args)
            raw.push_back(arg.data());
        raw.push_back(nullptr);

        int input[2], output[2];
        if (pipe(input) != 0 || pipe(output) != 0) return "no pipe";
        m_pid = fork();
        if (m_pid == 0) {
            dup2(input[0], 0);
            dup2(output[1], 1);
            ::close(input[1]);
            ::close(output[0]);
            execv(raw[0], raw.data());
            _exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];

        std::string line;
        char c;
        while (::read(output[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(output[0]);
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word != "ports") return "the peer did not start: " + line;
        while (words >> word) {
            const size_t equals = word.find('=');
            m_ports[word.substr(0, equals)] = std::stoi(word.substr(equals + 1));
        }
        return {};
    }

    void stop()
    {
        if (m_input >= 0) ::close(m_input);
        m_input = -1;
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
        if (!m_dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
        }
        m_dir.clear();
    }

    int port(const std::string& listener) const { return m_ports.at(listener); }
    // "http://127.0.0.1:<port><path>", or https for the TLS listeners.
    std::string url(const std::string& path, const std::string& listener = "plain") const
    {
        return address(listener == "plain" ? "http" : "https", path, listener);
    }
    // "ws://127.0.0.1:<port><path>", or wss for the TLS listeners.
    std::string wsUrl(const std::string& path, const std::string& listener = "plain") const
    {
        return address(listener == "plain" ? "ws" : "wss", path, listener);
    }
    // The test CA's certificate, for SSL_CERT_FILE.
    std::string caFile() const { return file("ca", ".pem"); }

    // The first `size` bytes that /bytes/<size> serves.
    static std::string pattern(size_t size)
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i % kPatternPeriod);
        return bytes;
    }

private:
    std::string address(const std::string& scheme, const std::string& path, const std::string& listener) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(port(listener)) + path;
    }

    std::string file(const std::string& name, const std::string& extension) const
    {
        return (std::filesystem::path(m_dir) / (name + extension)).string();
    }

    bool openssl(const std::string& name, const std::string& arguments) const
    {
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                                    " -keyout '" +
                                    file(name, ".key") + "' -out '" + file(name, ".pem") + "' " + arguments +
                                    " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    bool makeCertificates() const
    {
        const std::string ca = " -CA '" + caFile() + "' -CAkey '" + file("ca", ".key") + "'";
        const std::string local = " -addext 'subjectAltName=DNS:localhost,IP:127.0.0.1'";
        return openssl("ca", "-subj '/CN=Velorix Test CA'") && openssl("tls", "-subj /CN=localhost" + local + ca) &&
               openssl("wrongname", "-subj /CN=elsewhere -addext 'subjectAltName=DNS:elsewhere.invalid'" + ca) &&
               openssl("untrusted", "-subj /CN=localhost" + local);
    }

    std::string m_dir;
    pid_t m_pid = -1;
    int m_input = -1;
    std::map<std::string, int> m_ports;
};
