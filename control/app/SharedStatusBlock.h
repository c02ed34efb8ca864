#ifndef SHAREDSTATUSBLOCK_H
#define SHAREDSTATUSBLOCK_H

// The 256-byte status block "/Kalvox-CC-Map" that a test harness may create
// before it starts the program: the tests write their status word into it.
// It is only opened, never created.
class SharedStatusBlock
{
public:
    static constexpr int SIZE = 256;
    static constexpr const char* NAME = "/Kalvox-CC-Map";

    SharedStatusBlock() = default;
    ~SharedStatusBlock();
    SharedStatusBlock(const SharedStatusBlock&) = delete;
    SharedStatusBlock& operator=(const SharedStatusBlock&) = delete;

    // Opens the block for writing when it exists; null otherwise.
    char* pszOpen();
    void vClose();

private:
    char* m_pszBlock = nullptr;
};

#endif
