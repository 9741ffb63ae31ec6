#pragma once

#include <string>

// TDS packet types this server meets.
enum PacketType : unsigned char {
    PacketQuery = 0x01,     // TDS 4.x language text (FreeTDS: emulated prepared statements)
    PacketLogin = 0x02,
    PacketReply = 0x04,
    PacketCancel = 0x06,    // attention
    PacketNormal = 0x0f,    // TDS 5.0 tokens: LANGUAGE, DBRPC, DYNAMIC, LOGOUT
};

// One client socket: whole messages in, packets out at the negotiated size.
class PacketIO {
public:
    explicit PacketIO(int fd) : m_fd(fd) {}

    // Reads packets up to the last of a message; false when the peer closed or failed.
    bool readMessage(unsigned char& type, std::string& payload);
    // True when an attention packet waits on the socket; it is consumed then.
    bool takeWaitingCancel();
    // Waits up to `milliseconds` for an attention (consumed then), the peer's close, or
    // `wakeFd` becoming readable, whichever comes first.
    enum class Waited { Nothing, Cancel, Closed };
    Waited waitForCancel(int milliseconds, int wakeFd);

    void setPacketSize(int size) { m_packetSize = size < 512 ? 512 : size; }
    int packetSize() const { return m_packetSize; }

    // Queues token bytes; full packets go out as they fill.
    bool write(const std::string& bytes);
    bool write(const char* p, size_t n);
    // Sends what is queued as the last packet of the reply.
    bool flushReply();
    bool failed() const { return m_failed; }

    void shutdown();

private:
    bool sendPacket(bool last);
    bool readExact(unsigned char* p, size_t n);

    int m_fd;
    int m_packetSize = 512;
    std::string m_out;
    unsigned char m_packetNumber = 0;
    bool m_failed = false;
};
