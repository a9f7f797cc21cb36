// Finds the tight loop the core runs and tells when it is idle. A block seen again among the
// last few becomes a loop head; the blocks from one arrival at the head to the next are the
// pass. From time to time (after a threshold of spins that doubles after each failed check, up
// to 1024) the core checks the pass: a pass without store instructions whose registers and
// register-window reads repeat from one pass to the next changes nothing until the next event,
// so time may jump there. After an event or an input, an idle loop needs one whole pass that
// repeats the idle one to go on skipping. A pass that stores may suit the loop runner instead;
// it does not raise the threshold, so that a wait between stores through the same head (a
// print loop polling a FIFO's status) is still checked within a few passes.

#ifndef SIM_ACCEL_LOOP_DETECTOR_H
#define SIM_ACCEL_LOOP_DETECTOR_H

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "accel/count_poll.h"
#include "core/accelerator.h"

namespace sim {

// A hash of a loop's register-window reads, read by read: two passes that read the same values
// from the same registers in the same order hash alike.
inline uint64_t hash_read(uint64_t hash, uint32_t addr, uint32_t value)
{
    return hash ^
           ((uint64_t(addr) << 32 | value) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2));
}

class LoopDetector {
public:
    static constexpr unsigned MAX_BLOCKS = 8;    // the longest pass, in blocks
    static constexpr unsigned MAX_READS = 8;     // register-window reads kept of a pass
    using Block = std::pair<uint32_t, uint32_t>; // address, size in bytes
    using Snapshot = std::array<uint32_t, 17>;   // r0-r15 and the CPSR at the head

    // Forgets the loop, as at the processor's reset.
    void reset()
    {
        head_ = NO_HEAD;
        phase_ = Phase::Counting;
        pass_len_ = 0;
        recent_.fill(NO_HEAD);
    }
    // An event or the host may have changed what the loop reads: a loop must show again, with
    // reads made from now on, that nothing it reads changes before time may jump. The pass
    // under way is not counted; an idle loop's next one is compared with the idle pass.
    void recheck();

    // The block at addr is the head: the pass that ended there is pass().
    bool at_head(uint32_t addr) const { return addr == head_; }
    // A pass starts at the head.
    void start_pass(uint32_t addr, uint32_t size)
    {
        pass_[0] = {addr, size};
        pass_len_ = 1;
    }
    // A block that is not the head: part of the pass, or a candidate for a new head.
    void follow(uint32_t addr, uint32_t size)
    {
        if (head_ != NO_HEAD) {
            if (pass_len_ < MAX_BLOCKS) {
                pass_[pass_len_++] = {addr, size};
                return;
            }
            head_ = NO_HEAD; // the pass grew too long: not a tight loop
        }
        for (uint32_t seen : recent_) {
            if (seen == addr) {
                head_ = addr;
                phase_ = Phase::Counting;
                spins_ = 0;
                spin_threshold_ = 4;
                stores_ = 0;
                store_threshold_ = 1;
                start_pass(addr, size);
                return;
            }
        }
        recent_[recent_pos_++ % MAX_BLOCKS] = addr;
    }
    const Block* pass() const { return pass_.data(); }
    unsigned pass_length() const { return pass_len_; }
    // The pass as the loop runner left it: its first `length` blocks.
    template <typename Blocks> void set_pass(const Blocks& blocks, unsigned length)
    {
        pass_len_ = length;
        for (unsigned i = 0; i < length; ++i)
            pass_[i] = {blocks[i].addr, blocks[i].size};
    }

    // A register-window read during the pass.
    void note_read(uint32_t addr, uint32_t value)
    {
        reads_hash_ = hash_read(reads_hash_, addr, value);
        if (read_count_ < MAX_READS)
            reads_[read_count_] = {addr, value};
        read_count_ += read_count_ <= MAX_READS;
    }
    // A read changed what the loop reads: the pass repeats no other.
    void note_change()
    {
        reads_hash_ = hash_read(reads_hash_, UINT32_MAX, ++changes_);
        read_count_ = MAX_READS + 1;
    }
    // The reads of the pass last found idle, in order; none when it made more than MAX_READS
    // or one changed a device.
    std::span<const PollRead> idle_reads() const
    {
        return {idle_reads_.data(), idle_reads_known() ? idle_read_count_ : 0};
    }
    // Every read of that pass is among idle_reads(), none of them having changed a device.
    bool idle_reads_known() const { return idle_read_count_ <= MAX_READS; }

    // An arrival at the head: true when the pass is due for a check.
    bool spin()
    {
        ++spins_;
        return phase_ != Phase::Counting || spins_ >= spin_threshold_;
    }
    // `passes` arrivals at the head, each with a pass that stores, as the loop runner ran them.
    void spin_storing(uint64_t passes);
    // The pass due for a check stores: back to counting. true when the loop runner is to be
    // offered the pass (at the first such check, then after twice as many each time).
    bool stored();
    // The pass cannot be idle (it stores, or runs Thumb code): back to counting, with a
    // threshold twice as long.
    void check_failed();
    // The check of a store-free pass with the state at the head: true when the pass repeats
    // the last one, registers and reads alike (the loop is idle). A pass that may reach the
    // registers of other modes (an MSR, an exception) gives them too, and they must repeat.
    bool repeats(const Snapshot& regs, const BankedRegisters* banked = nullptr);

private:
    static constexpr uint32_t NO_HEAD = UINT32_MAX;
    static constexpr unsigned MOST_STORE_CHECKS = 256; // between offers to the loop runner
    // Stale: an idle loop after a change, whose pass under way does not count; Fresh: its next
    // pass, compared with the idle one.
    enum class Phase { Counting, FirstPass, SecondPass, Idle, Stale, Fresh };

    std::array<uint32_t, MAX_BLOCKS> recent_{}; // the latest blocks' addresses
    unsigned recent_pos_ = 0;
    uint32_t head_ = NO_HEAD;
    std::array<Block, MAX_BLOCKS> pass_{};
    unsigned pass_len_ = 0;
    Phase phase_ = Phase::Counting;
    unsigned spins_ = 0;
    unsigned spin_threshold_ = 4;
    unsigned stores_ = 0, store_threshold_ = 1; // checks of passes that store, till an offer
    bool same_state(const Snapshot& regs, const BankedRegisters* banked) const
    {
        return regs == loop_regs_ &&
               (banked ? has_banked_ && *banked == loop_banked_ : !has_banked_);
    }

    Snapshot loop_regs_{};
    BankedRegisters loop_banked_{};
    bool has_banked_ = false;
    // The reads since the last check: their hash, the first MAX_READS and their count (past
    // MAX_READS: more, or a change).
    void restart_reads()
    {
        reads_hash_ = 0;
        read_count_ = 0;
    }
    uint64_t reads_hash_ = 0;
    std::array<PollRead, MAX_READS> reads_{};
    unsigned read_count_ = 0;
    uint64_t pass_reads_hash_ = 0;
    std::array<PollRead, MAX_READS> idle_reads_{};
    unsigned idle_read_count_ = 0;
    uint32_t changes_ = 0;
};

} // namespace sim

#endif
