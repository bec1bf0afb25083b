/*
 * Plays the server's end of one game connection from a queue of steps and reports the first step
 * that goes wrong. The chained calls store closures, start() runs them in order on a thread of its
 * own, and finish() joins it and returns the failure text. The steps work on one Session, which
 * holds the socket and the framing state of both directions. The login step takes the XTEA key
 * from the client's RSA block and then turns on enciphering, sequence numbers and compression as
 * the profile asks, so the framing of a step depends on whether it stands before or after the
 * login.
 */
#include <openssl/bn.h>
#include <support/GameSessionServer.h>

namespace standin {

namespace {

// The caller owns the number and frees it. BN_dec2bn allocates it because the pointer starts null;
// for an empty text the pointer stays null.
BIGNUM* decimal(const std::string& text)
{
    BIGNUM* number = nullptr;
    BN_dec2bn(&number, text.c_str());
    return number;
}

// c^d mod n, through the remainders mod p and q when the key has them.
bool modExp(BIGNUM* m, const BIGNUM* c, const RsaPrivateKey& key, BIGNUM* n, BN_CTX* ctx)
{
    BIGNUM* d = decimal(key.d);
    bool ok;
    // Both primes are needed for the shorter way; with either one missing, the plain
    // exponentiation mod n gives the same result.
    if (key.p.empty() || key.q.empty()) {
        ok = BN_mod_exp(m, c, d, n, ctx) == 1;
    } else {
        BIGNUM *p = decimal(key.p), *q = decimal(key.q), *one = BN_new(), *dp = BN_new(), *dq = BN_new();
        BIGNUM *qinv = BN_new(), *m1 = BN_new(), *m2 = BN_new(), *h = BN_new();
        BN_one(one);
        BN_sub(dp, p, one); // p - 1, then d mod (p - 1)
        BN_mod(dp, d, dp, ctx);
        BN_sub(dq, q, one);
        BN_mod(dq, d, dq, ctx);
        // Joins the two remainders as m = m2 + q * ((m1 - m2) * qinv mod p). With p = 5, q = 11,
        // m1 = 3 and m2 = 2, qinv is 1, h is 1 and m is 13, which leaves 3 mod 5 and 2 mod 11. The
        // chain stops at the first call that fails, and the numbers are freed below either way.
        ok = BN_mod_inverse(qinv, q, p, ctx) && BN_mod_exp(m1, c, dp, p, ctx) && BN_mod_exp(m2, c, dq, q, ctx) &&
             BN_mod_sub(h, m1, m2, p, ctx) && BN_mod_mul(h, h, qinv, p, ctx) && BN_mul(m, h, q, ctx) &&
             BN_add(m, m, m2);
        for (BIGNUM* x : {p, q, one, dp, dq, qinv, m1, m2, h})
            BN_free(x);
    }
    BN_free(d);
    return ok;
}

} // namespace

// Raw RSA without any padding scheme: the result has the full width of the modulus, with leading
// zeros kept, because the login check reads fields at fixed offsets and expects a zero first byte.
// An empty string means that the calculation failed.
std::string rsaDecrypt(const std::string& block, const RsaPrivateKey& key)
{
    BIGNUM* n = decimal(key.n);
    BIGNUM* c =
        BN_bin2bn(reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(block.size()), nullptr);
    BIGNUM* m = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    std::string out(static_cast<size_t>(BN_num_bytes(n)), '\0');
    if (!modExp(m, c, key, n, ctx) ||
        BN_bn2binpad(m, reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size())) < 0)
        out.clear();
    BN_CTX_free(ctx);
    BN_free(m);
    BN_free(c);
    BN_free(n);
    return out;
}

namespace {

// The length in bytes of one encrypted block, which is that of the modulus; 0 when key.n gives no
// number.
size_t rsaSize(const RsaPrivateKey& key)
{
    BIGNUM* n = nullptr;
    BN_dec2bn(&n, key.n.c_str());
    const size_t size = n ? static_cast<size_t>(BN_num_bytes(n)) : 0;
    BN_free(n);
    return size;
}

// 0 unless the whole text is a decimal number of 32 bits.
uint32_t accountNumber(const std::string& text)
{
    // Ten digits are enough for 4294967295 and keep std::stoull far from overflow. A text such as
    // 9999999999 passes this line and is turned into 0 by the range check below.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    const unsigned long long value = std::stoull(text);
    return value > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(value);
}

std::string differ(const char* what, const std::string& expected, const std::string& got)
{
    return std::string(what) + ": expected " + hex(expected) + ", got " + hex(got);
}

// Reads a U16-length string at `at`; false when it does not fit.
bool readString(const std::string& bytes, size_t& at, std::string& out)
{
    // `at` moves only when the whole string fits: the bytes 02 00 41 42 read at 0 give "AB" and
    // leave `at` at 4. On failure both `at` and `out` keep their values.
    if (at + 2 > bytes.size()) return false;
    const size_t length = getLE(bytes, at, 2);
    if (at + 2 + length > bytes.size()) return false;
    out = bytes.substr(at + 2, length);
    at += 2 + length;
    return true;
}

} // namespace

std::string Pattern::text() const
{
    std::string out;
    for (size_t i = 0; i < m_bytes.size(); ++i)
        out += m_open[i] ? "??" : hex(m_bytes.substr(i, 1));
    return out;
}

// ---------------------------------------------------------------- client frames

std::string decodeClientFrame(const std::string& frame, FrameState& state, std::string& error)
{
    // The size field counts the bytes after itself. Callers must look at `error` to recognise a
    // failure, since an empty payload also comes back as an empty string.
    const size_t width = state.big ? 4 : 2;
    if (frame.size() < width || getLE(frame, 0, static_cast<int>(width)) != frame.size() - width) {
        error = "frame size field does not match: " + hex(frame);
        return {};
    }
    std::string body = frame.substr(width);
    // A sequence number takes the place of the checksum, so it is tested first even when both
    // flags are set. The expected number advances only after a match.
    if (state.sequence) {
        if (body.size() < 4 || getLE(body, 0, 4) != state.sequenceNumber) {
            error = "sequence number " + hex(body.substr(0, 4)) + ", expected " + std::to_string(state.sequenceNumber);
            return {};
        }
        ++state.sequenceNumber;
        body.erase(0, 4);
    } else if (state.checksum) {
        // The checksum covers the body as it travelled, still enciphered, which is why it is
        // checked before the deciphering below.
        if (body.size() < 4 || getLE(body, 0, 4) != adler(body.substr(4))) {
            error = "wrong checksum: " + hex(frame);
            return {};
        }
        body.erase(0, 4);
    }
    if (state.xtea) {
        if (body.empty() || body.size() % 8 != 0) {
            error = "enciphered part of " + std::to_string(body.size()) + " bytes";
            return {};
        }
        body = xteaWire(body, *state.xtea, false);
        const size_t inner = getLE(body, 0, static_cast<int>(width));
        // A payload of 5 bytes with a 2-byte inner size fills 7 bytes and needs 1 byte of filler.
        // If the inner size is too large this unsigned subtraction wraps, and the first test of
        // the condition rejects the frame.
        const size_t filler = body.size() - width - inner;
        if (inner > body.size() - width || filler >= 8 ||
            body.find_first_not_of('\0', width + inner) != std::string::npos) {
            error = "deciphered frame does not hold its inner size: " + hex(body);
            return {};
        }
        body = body.substr(width, inner);
    }
    return body;
}

// ---------------------------------------------------------------- one connection

struct GameSessionServer::Session
{
    // play() fills this struct by position, so the order of the fields must match its initialiser.
    // The references lead to the server object's own members, so the recorded payloads, raw frames
    // and key outlive the session.
    const Profile& profile;
    const RsaPrivateKey& rsa;
    PeerSocket socket;
    FrameState client;
    FrameState server;
    Deflater deflater;
    bool firstSent = false;
    // What sendChallenge sent last; a login under a profile with the challenge must repeat both
    // values.
    uint32_t challengeTimestamp = 0;
    uint8_t challengeRandom = 0;
    std::vector<std::string>& payloads;
    std::vector<std::string>& rawFrames;
    XteaKey& key;

    // Must agree with the `big` flags that play() sets from the same feature, as reading uses this
    // width while decoding and building frames use the flags.
    int width() const { return profile.has(110) ? 4 : 2; }

    // A whole client frame as it came (size field included), "" when the connection ends first.
    std::string readFrame()
    {
        // A connection that ends inside the size field or inside the body gives the same empty
        // result as one that ends between frames.
        const std::string size = socket.receive(static_cast<size_t>(width()));
        if (size.size() != static_cast<size_t>(width())) return {};
        const std::string body = socket.receive(getLE(size, 0, width()));
        return size.size() + body.size() == static_cast<size_t>(width()) + getLE(size, 0, width()) ? size + body : "";
    }

    // Each call moves the session on: it uses up the first-frame prefix, the deflate stream's
    // history and a sequence number. A frame built here should therefore be sent once and in the
    // order of building.
    std::string serverFrame(std::string payload, uint32_t firstSizeError = 0)
    {
        // The extra length goes in before compression and counts the uncompressed payload.
        // firstSizeError is added to it, so 1 announces a byte more than there is.
        if (profile.has(61) && !firstSent)
            payload = le(static_cast<uint32_t>(payload.size()) + firstSizeError, width()) + payload;
        firstSent = true;
        Frame frame;
        frame.big = server.big;
        frame.xtea = server.xtea;
        const bool compressed = server.compress;
        if (compressed) payload = deflater.compress(payload);
        // The low 30 bits carry the count and the top two bits mark compression: number 5 goes out
        // as 0x00000005 plain and as 0xC0000005 compressed. Without sequence numbers, a checksum
        // field of 0 carries the mark instead.
        if (server.sequence)
            frame.sequence = (server.sequenceNumber++ & 0x3FFFFFFF) | (compressed ? 0xC0000000 : 0);
        else if (server.checksum) {
            frame.checksum = true;
            frame.compressedMark = compressed;
        }
        return gameFrame(payload, frame);
    }

    // Turns the result of a send into what a step returns: empty for success, otherwise the
    // failure text.
    std::string sendBytes(const std::string& bytes) { return socket.send(bytes) ? "" : "the client went away"; }

    std::string expectLogin(const LoginExpectation& login);
    std::string checkDeviceBlock(const std::string& bytes, bool padded);
    std::string faultyFrame(const std::string& payload, Fault fault, bool& closeAfter);
};

// Builds the expected bytes from the profile and compares them with what arrived, part by part.
// The login frame is decoded with the state from before the login, so it is not XTEA-enciphered
// itself; the new state is set only after all checks have passed.
std::string GameSessionServer::Session::expectLogin(const LoginExpectation& login)
{
    const std::string frame = readFrame();
    if (frame.empty()) return "no login arrived";
    std::string error;
    const std::string payload = decodeClientFrame(frame, client, error);
    if (!error.empty()) return "login frame: " + error;

    // This part travels outside the RSA block and stays readable in the payload. The order of the
    // additions is the order on the wire.
    std::string header = u8(0x0A) + u16(static_cast<uint32_t>(login.os)) + u16(static_cast<uint32_t>(profile.version));
    if (profile.has(64)) header += u32(login.clientVersion);
    if (profile.has(89) && profile.version > 1239) header += str(std::to_string(login.clientVersion));
    if (profile.has(65)) header += u16(login.contentRevision);
    if (profile.has(62)) header += u8(0);
    if (payload.compare(0, header.size(), header) != 0)
        return differ("login header", header, payload.substr(0, header.size()));

    std::string fields;
    // A session key stands in place of account, password and authenticator token, so none of those
    // is expected along with it.
    if (profile.has(69)) {
        fields += str(login.sessionKey) + str(login.characterName);
    } else {
        fields += profile.has(2) ? str(login.account) : u32(accountNumber(login.account));
        fields += str(login.characterName) + str(login.password);
        if (profile.has(67)) fields += str(login.authenticatorToken);
    }
    if (profile.has(3)) fields += u32(challengeTimestamp) + u8(challengeRandom);
    fields += login.extendedData.empty() ? str("Kavex") + u16(login.buildNumber) : str(login.extendedData);

    size_t at = header.size();
    std::string decrypted = header;
    const bool encrypted = profile.has(63);
    const size_t keySize = rsaSize(rsa);
    if (encrypted) {
        if (payload.size() < at + keySize) return "login shorter than its RSA block: " + hex(payload);
        const std::string block = rsaDecrypt(payload.substr(at, keySize), rsa);
        // The four key words lie at bytes 1 to 16 of the block, the first at 1 and the last at 13,
        // each little-endian.
        for (int i = 0; i < 4; ++i)
            key[static_cast<size_t>(i)] = getLE(block, 1 + 4 * static_cast<size_t>(i), 4);
        // The key bytes are copied from the block itself because the client chooses them; all
        // other bytes must match. With a 128-byte modulus, 18 bytes precede the fields and leave
        // room for 110. Longer fields get no filler and fail the comparison.
        std::string expected = u8(0) + block.substr(1, 16) + u8(0) + fields;
        if (expected.size() <= keySize) expected.append(keySize - expected.size(), '\0');
        if (block != expected) return differ("login block", expected, block);
        decrypted += block;
        at += keySize;
    } else {
        const std::string expected = u8(0) + fields;
        if (payload.compare(at, expected.size(), expected) != 0)
            return differ("login block", expected, payload.substr(at, expected.size()));
        decrypted += expected;
        at += expected.size();
    }

    if (profile.has(103)) {
        // Encrypted, the device data is a second RSA block of its own; otherwise it takes all that
        // is left of the payload.
        const std::string device = encrypted ? rsaDecrypt(payload.substr(at, keySize), rsa) : payload.substr(at);
        if (std::string e = checkDeviceBlock(device, encrypted); !e.empty()) return e;
        decrypted += device;
        at += encrypted ? keySize : device.size();
    }
    if (at != payload.size()) return "login carries " + std::to_string(payload.size() - at) + " bytes more";
    // Recorded in deciphered form, header first, so that tests and echo() see the fields instead
    // of RSA blocks.
    payloads.push_back(decrypted);

    // From the next frame on, both ways.
    if (encrypted) {
        client.xtea = key;
        server.xtea = key;
    }
    if (profile.has(88)) {
        client.sequence = true;
        server.sequence = true;
    }
    // Compression is switched on for the server's direction alone; decodeClientFrame has no step
    // that inflates.
    server.compress = profile.has(111);
    return {};
}

// 00, user and processor names of at most 20 bytes, memory, at most four addresses; then zeros when padded.
std::string GameSessionServer::Session::checkDeviceBlock(const std::string& bytes, bool padded)
{
    // Starts behind the leading zero byte. The shortest accepted block has 10 bytes: that zero,
    // two empty strings of 2 bytes each, 4 bytes of memory and an address count of 0.
    size_t at = 1;
    std::string user, cpu;
    if (bytes.empty() || bytes[0] != 0 || !readString(bytes, at, user) || user.size() > 20 ||
        !readString(bytes, at, cpu) || cpu.size() > 20 || at + 5 > bytes.size())
        return "device block: " + hex(bytes);
    // Skips the memory field, whose value is not checked. The test above has already made sure
    // that these 4 bytes and the count byte exist.
    at += 4;
    const size_t count = static_cast<uint8_t>(bytes[at++]);
    if (count > 4) return "device block lists " + std::to_string(count) + " addresses";
    for (size_t i = 0; i < count; ++i) {
        std::string address;
        if (!readString(bytes, at, address) || address.empty()) return "device block address: " + hex(bytes);
    }
    const bool rest = padded ? bytes.find_first_not_of('\0', at) != std::string::npos : at != bytes.size();
    return rest ? "device block ends with " + hex(bytes.substr(at)) : "";
}

std::string GameSessionServer::Session::faultyFrame(const std::string& payload, Fault fault, bool& closeAfter)
{
    const size_t width = static_cast<size_t>(this->width());
    // This fault lies inside the payload, so it must go in before compression and enciphering. It
    // shows only on the first server frame of a profile that has the extra length.
    if (fault == Fault::FirstSize) return serverFrame(payload, 1);
    std::string frame = serverFrame(payload);
    switch (fault) {
    case Fault::Checksum:
        // Changes the low byte of the field behind the size, which is the checksum or, once those
        // are on, the sequence number.
        frame[width] = static_cast<char>(frame[width] + 1);
        break;
    case Fault::XteaLength: {
        // Three more bytes break the multiple of 8 that XTEA needs, 16 becoming 19 for instance.
        // The size field and checksum are made anew for the longer body, which leaves the length
        // as the fault to be noticed.
        std::string body = frame.substr(width + (server.checksum || server.sequence ? 4 : 0)) + std::string(3, 'x');
        std::string head;
        if (server.sequence)
            head = frame.substr(width, 4);
        else if (server.checksum)
            head = u32(adler(body));
        frame = le(static_cast<uint32_t>(head.size() + body.size()), static_cast<int>(width)) + head + body;
        break;
    }
    case Fault::CutMidFrame:
        // The size field still announces the whole frame, and closeAfter has the connection closed
        // behind the half that is sent.
        frame.resize(frame.size() / 2);
        closeAfter = true;
        break;
    case Fault::FirstSize:
        break;
    }
    return frame;
}

// ---------------------------------------------------------------- the script

GameSessionServer::GameSessionServer(Profile profile, RsaPrivateKey key)
    : m_profile(std::move(profile)), m_rsa(std::move(key))
{
}

GameSessionServer::~GameSessionServer()
{
    // A std::thread destroyed while joinable ends the program, and the script still uses this
    // object's members, so the destructor waits for it.
    if (m_thread.joinable()) m_thread.join();
}

GameSessionServer& GameSessionServer::add(Step step)
{
    // play() reads this list on its own thread without a lock, so all steps must be queued before
    // start().
    m_steps.push_back(std::move(step));
    return *this;
}

GameSessionServer& GameSessionServer::expectRaw(std::string bytes)
{
    return add([bytes](Session& s) -> std::string {
        const std::string got = s.socket.receive(bytes.size());
        return got == bytes ? "" : differ("raw bytes", bytes, got);
    });
}

GameSessionServer& GameSessionServer::expect(Pattern pattern)
{
    return add([pattern](Session& s) -> std::string {
        const std::string frame = s.readFrame();
        if (frame.empty()) return "expected " + pattern.text() + ", the connection ended";
        std::string error;
        const std::string payload = decodeClientFrame(frame, s.client, error);
        if (!error.empty()) return error;
        // Stored before the comparison, so a payload that does not match can still be looked at
        // afterwards.
        s.payloads.push_back(payload);
        return pattern.matches(payload) ? "" : "expected " + pattern.text() + ", got " + hex(payload);
    });
}

GameSessionServer& GameSessionServer::expectPassing(Pattern pattern, Pattern passedOver)
{
    return add([pattern, passedOver](Session& s) -> std::string {
        for (;;) {
            const std::string frame = s.readFrame();
            if (frame.empty()) return "expected " + pattern.text() + ", the connection ended";
            std::string error;
            const std::string payload = decodeClientFrame(frame, s.client, error);
            if (!error.empty()) return error;
            s.payloads.push_back(payload);
            // The wanted pattern is tried first, so a payload that fits both patterns ends the
            // step. Payloads passed over are recorded too and count in the indexes that echo()
            // uses.
            if (pattern.matches(payload)) return "";
            if (!passedOver.matches(payload)) return "expected " + pattern.text() + ", got " + hex(payload);
        }
    });
}

GameSessionServer& GameSessionServer::expectFrame()
{
    return add([](Session& s) -> std::string {
        const std::string frame = s.readFrame();
        if (frame.empty()) return "expected a frame, the connection ended";
        // Kept with its size field and undecoded. The expected client sequence number does not
        // advance here, unlike in the steps that decode.
        s.rawFrames.push_back(frame);
        return {};
    });
}

GameSessionServer& GameSessionServer::expectLogin(const LoginExpectation& login, uint32_t challengeTimestamp,
                                                  uint8_t challengeRandom)
{
    // Up to three steps are queued, and each counts in the step number of a failure message. The
    // world name comes as a bare line before any frame, and the challenge must go out before the
    // login that repeats it.
    if (m_profile.has(82)) expectRaw(login.worldName + "\n");
    if (m_profile.has(3)) sendChallenge(challengeTimestamp, challengeRandom);
    return add([login](Session& s) { return s.expectLogin(login); });
}

GameSessionServer& GameSessionServer::sendChallenge(uint32_t timestamp, uint8_t random)
{
    return add([timestamp, random](Session& s) {
        s.challengeTimestamp = timestamp;
        s.challengeRandom = random;
        return s.sendBytes(s.serverFrame(u8(0x1F) + u32(timestamp) + u8(random)));
    });
}

GameSessionServer& GameSessionServer::send(std::string payload)
{
    return add([payload](Session& s) { return s.sendBytes(s.serverFrame(payload)); });
}

GameSessionServer& GameSessionServer::sendMany(const std::vector<std::string>& payloads)
{
    // The messages share a single frame, with one size field and one sequence number or checksum
    // for all of them.
    std::string joined;
    for (const std::string& payload : payloads)
        joined += payload;
    return send(joined);
}

GameSessionServer& GameSessionServer::sendRaw(std::string bytes)
{
    // Sends the bytes without framing, leaving the deflate stream, the sequence number and the
    // first-frame prefix untouched.
    return add([bytes](Session& s) { return s.sendBytes(bytes); });
}

GameSessionServer& GameSessionServer::sendFaulty(std::string payload, Fault fault)
{
    return add([payload, fault](Session& s) {
        bool closeAfter = false;
        const std::string sent = s.sendBytes(s.faultyFrame(payload, fault, closeAfter));
        if (closeAfter) s.socket.close();
        return sent;
    });
}

GameSessionServer& GameSessionServer::echo(size_t bytes, size_t index)
{
    return add([bytes, index](Session& s) -> std::string {
        // Index 0 is the first payload recorded, normally the login; an expect() directly after it
        // is index 1. A payload shorter than `bytes` is echoed whole.
        if (index >= s.payloads.size()) return "no payload " + std::to_string(index) + " to echo";
        return s.sendBytes(s.serverFrame(s.payloads[index].substr(0, bytes)));
    });
}

GameSessionServer& GameSessionServer::pause()
{
    // Each pause gets its number when queued: the first waits for one resume() in total, the
    // second for two. A resume() that comes early is therefore counted, and the pause passes at
    // once.
    const int index = m_pauses++;
    return add([this, index](Session&) -> std::string {
        // The limit turns a forgotten resume() into a failed step; without it finish() would wait
        // on the thread forever.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_resumes.load() <= index)
            if (std::chrono::steady_clock::now() > end)
                return "never resumed";
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::string();
    });
}

void GameSessionServer::resume()
{
    ++m_resumes;
}

GameSessionServer& GameSessionServer::sleep(int ms)
{
    return add([ms](Session&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return std::string();
    });
}

GameSessionServer& GameSessionServer::close()
{
    return add([](Session& s) {
        s.socket.close();
        return std::string();
    });
}

GameSessionServer& GameSessionServer::expectClosed()
{
    return add([](Session& s) -> std::string {
        const std::string rest = s.socket.receiveAll();
        // Bytes still arriving ahead of the close fail the step, so earlier steps must have read
        // everything that the client sends.
        if (!rest.empty()) return "expected the close, got " + hex(rest);
        return s.socket.atEnd(0) ? "" : "the client did not close";
    });
}

void GameSessionServer::start()
{
    m_thread = std::thread([this] {
        m_failure = play();
        // Set after m_failure has been stored, so the flag stands for a script that has run to its
        // end or failed.
        m_done = true;
    });
}

std::string GameSessionServer::finish()
{
    if (m_thread.joinable()) m_thread.join();
    return m_failure;
}

std::string GameSessionServer::play()
{
    PeerSocket socket = m_listener.accept();
    if (!socket.isOpen()) return "no client connected";
    socket.setNoDelay(); // as a game server does: its messages of one step go out together
    Session session{m_profile, m_rsa, std::move(socket), {}, {}, {}, false, 0, 0, m_payloads, m_rawFrames, m_key};
    // Both directions start with the same width and checksum setting; the remaining framing flags
    // are left for the login step to set.
    session.client.big = session.server.big = m_profile.has(110);
    session.client.checksum = session.server.checksum = m_profile.has(1);
    for (size_t i = 0; i < m_steps.size(); ++i) {
        // The first error ends the script and the later steps do not run. Steps are numbered from
        // 1 in the message.
        if (std::string error = m_steps[i](session); !error.empty())
            return "step " + std::to_string(i + 1) + ": " + error;
        m_played = i + 1;
    }
    return {};
}

// Builds only the payload, to be passed to send(). It reads nothing but the profile, so it can be
// called while the steps are being queued.
std::string GameSessionServer::loginAnswer(uint32_t playerId, uint16_t serverBeat, bool canReportBugs) const
{
    std::string answer = u8(m_profile.has(35) ? 0x17 : 0x0A) + u32(playerId) + u16(serverBeat);
    answer += u8(canReportBugs ? 1 : 0);
    // The two version bytes add up: version 1055 gets one of them, version 1058 gets both.
    if (m_profile.version > 1053) answer += u8(0);
    if (m_profile.version > 1057) answer += u8(0);
    if (m_profile.has(73)) answer += str("store.example") + u16(25);
    if (m_profile.has(89)) {
        answer += u8(0);
        if (m_profile.version > 1214) answer += u8(0);
    }
    return answer;
}

} // namespace standin
