#include "packetio.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

bool PacketIO::readExact(unsigned char* p, size_t n)
{
    while (n > 0) {
        const ssize_t got = ::recv(m_fd, p, n, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool PacketIO::readMessage(unsigned char& type, std::string& payload)
{
    payload.clear();
    for (;;) {
        unsigned char header[8];
        if (!readExact(header, 8))
            return false;
        const size_t length = (header[2] << 8) | header[3];
        if (length < 8)
            return false;
        type = header[0];
        const size_t before = payload.size();
        payload.resize(before + length - 8);
        if (length > 8 && !readExact(reinterpret_cast<unsigned char*>(payload.data() + before), length - 8))
            return false;
        if (header[1] & 0x01)   // last packet of the message
            return true;
    }
}

bool PacketIO::takeWaitingCancel()
{
    unsigned char header[8];
    const ssize_t got = ::recv(m_fd, header, sizeof header, MSG_PEEK | MSG_DONTWAIT);
    if (got < 8 || header[0] != PacketCancel)
        return false;
    unsigned char type = 0;
    std::string ignored;
    return readMessage(type, ignored);
}

PacketIO::Waited PacketIO::waitForCancel(int milliseconds, int wakeFd)
{
    pollfd p[2] = {{m_fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(p, wakeFd >= 0 ? 2 : 1, milliseconds) <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR)))
        return Waited::Nothing;
    if (takeWaitingCancel())
        return Waited::Cancel;
    unsigned char byte = 0;
    const ssize_t got = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return Waited::Closed;
    // Half an attention, or bytes that are not one: left for later, without spinning on them.
    ::poll(nullptr, 0, milliseconds);
    return Waited::Nothing;
}

bool PacketIO::write(const char* p, size_t n)
{
    const size_t room = static_cast<size_t>(m_packetSize) - 8;
    while (n > 0 && !m_failed) {
        // A full packet goes out only once more follows: the last one ends the reply.
        if (m_out.size() == room)
            sendPacket(false);
        const size_t take = std::min(n, room - m_out.size());
        m_out.append(p, take);
        p += take;
        n -= take;
    }
    return !m_failed;
}

bool PacketIO::write(const std::string& bytes)
{
    return write(bytes.data(), bytes.size());
}

bool PacketIO::flushReply()
{
    return sendPacket(true);
}

bool PacketIO::sendPacket(bool last)
{
    if (m_failed)
        return false;
    std::string packet;
    packet.reserve(m_out.size() + 8);
    const size_t length = m_out.size() + 8;
    packet.push_back(static_cast<char>(PacketReply));
    packet.push_back(static_cast<char>(last ? 1 : 0));
    packet.push_back(static_cast<char>((length >> 8) & 0xff));
    packet.push_back(static_cast<char>(length & 0xff));
    packet.append(2, '\0');   // channel
    packet.push_back(static_cast<char>(++m_packetNumber));
    packet.push_back('\0');   // window
    packet += m_out;
    m_out.clear();
    const char* p = packet.data();
    size_t n = packet.size();
    while (n > 0) {
        const ssize_t sent = ::send(m_fd, p, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            m_failed = true;
            return false;
        }
        p += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

void PacketIO::shutdown()
{
    ::shutdown(m_fd, SHUT_RDWR);
}
