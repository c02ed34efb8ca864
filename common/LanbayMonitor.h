// The state query of a LAN box or remote server: one UDP question ("state"
// and a zero byte to port 9758) and one answer "name#user-address".
#ifndef LANBAYMONITOR_H
#define LANBAYMONITOR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class LanbayMonitor
{
public:
    static constexpr uint16_t STATE_PORT = 9758;
    static constexpr size_t NAME_SIZE = 128;  // the caller's name buffer
    static constexpr size_t REPLY_SIZE = 128; // at most this much of a reply is read
    static constexpr size_t ADDRESS_SIZE = 16;

    // State values handed back through the out-parameter.
    enum : int32_t
    {
        STATE_NO_REPLY = 0,
        STATE_USED_ELSEWHERE = 1,
        STATE_USED_HERE = 2,
        STATE_FREE = 3,
    };

    // Result codes.
    enum : uint32_t
    {
        RESULT_OK = 0,
        RESULT_NO_SEPARATOR = 13,
        RESULT_SOCKET = 64,
        RESULT_NETWORK = 65,
    };

    // This PC's own addresses, as the reply's user address is compared with them.
    class LocalAddresses
    {
    public:
        virtual ~LocalAddresses() = default;
        virtual int lAdapterCount() const = 0;
        // The i-th of this PC's IPv4 addresses; false when there is none.
        virtual bool bAddress(int lIndex, char (&szAddress)[ADDRESS_SIZE]) const = 0;
    };

    // The platform's view: every IPv4 address of the interface list, read
    // when first asked for (a box that reports itself free needs none).
    class SystemAddresses : public LocalAddresses
    {
    public:
        int lAdapterCount() const override;
        bool bAddress(int lIndex, char (&szAddress)[ADDRESS_SIZE]) const override;

    private:
        const std::vector<std::string>& asAddresses() const;
        mutable bool m_bRead = false;
        mutable std::vector<std::string> m_asAddresses;
    };

    // Asks the device at szAddress (dotted IPv4 text) for its state and waits
    // at most dwTimeoutMs for the answer from its port STATE_PORT. The user
    // address it reports is this PC when it is one of oLocal's addresses or
    // the address the query left from. szName (NAME_SIZE bytes, zeroed by
    // the caller) receives the device's name; *plState one of the STATE values.
    // A device that refuses the query at once (nothing listens on its port)
    // gives RESULT_OK with STATE_NO_REPLY and leaves errno at ECONNREFUSED; a
    // device that stays silent leaves it at ETIMEDOUT.
    static uint32_t dwGetLanbayState(const char* szAddress, uint32_t dwTimeoutMs, char* szName, int32_t* plState);
    static uint32_t dwGetLanbayState(const char* szAddress, uint32_t dwTimeoutMs, char* szName, int32_t* plState,
                                     const LocalAddresses& oLocal);

    // Evaluates one received reply of dwLength bytes (at most REPLY_SIZE are
    // looked at); the text ends at the first zero byte or at the end.
    static uint32_t dwEvaluateReply(const char* pcReply, size_t dwLength, char* szName, int32_t* plState,
                                    const LocalAddresses& oLocal);

    // What a program may do with the cards of a box after its state query.
    enum class CardAccess
    {
        OPEN,        // the box answered and is free
        BUSY,        // a program of this PC or of another PC works with it
        UNREACHABLE, // no answer: an open would only wait for the network time-out
    };
    // The one rule for every program that reads cards of its own accord (the
    // exporter, the support report): a card is opened only in a free box, so
    // no test loses its card and no transfer is disturbed.
    static CardAccess eCardAccess(uint32_t dwResult, int32_t lState);

    // The platform's message for an error number, without a trailing line end.
    static const char* szErrorText(int lError);
};

#endif
