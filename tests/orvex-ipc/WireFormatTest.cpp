/*
 * Pins the byte layout and flag bits of IPC messages, the way records are read back, and the
 * mapping from channel ids to pipe names. Small helpers build a record and copy a message's
 * payload or header into byte vectors, so that whole layouts are compared at once. Some tests
 * check exact bytes and sizes of freshly built messages; others lay a view over raw bytes and
 * check what can still be read. Such a view uses the caller's buffer, which has to outlive it. The
 * expected integers are little-endian.
 */
#include "ChannelImpl.h"
#include "OxIpcMessages.h"
#include "Pickle.h"
#include "SyncMessage.h"
#include "base/Logging.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const void* data, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    return Bytes(p, p + size);
}

Bytes payloadOf(const Pickle& pickle)
{
    return bytesOf(pickle.payload(), pickle.payload_size());
}

// Copies a fixed 16 bytes without asking for the size, so it may only be given a pickle that holds
// a full message header.
Bytes headerOf(const Pickle& pickle)
{
    return bytesOf(pickle.data(), 16);
}

OX_IPC_MESSAGE_PARAM param(int id, std::string data, std::string reply = "")
{
    OX_IPC_MESSAGE_PARAM p;
    p.id = id;
    p.data = std::move(data);
    p.reply = std::move(reply);
    return p;
}

} // namespace

TEST(IpcWireFormat, NoticeWithThreeByteDataMatchesTheGoldenBytes)
{
    OX_IPC_MESSAGE message(param(2, "abc"));
    // 4 for the id, 4 + 3 + 1 filling byte for "abc", and 4 for the zero length of the empty reply
    // make 16; the header adds another 16.
    EXPECT_EQ(message.payload_size(), 16u);
    EXPECT_EQ(message.size(), 32u);
    EXPECT_EQ(payloadOf(message), (Bytes {0x02, 0, 0, 0, 0x03, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0, 0}));
    const Bytes header = headerOf(message);
    // The comparison stops at byte 12 because the flags word that follows also carries process id
    // and counter bits, which differ between runs. The 12 bytes are payload size 16, routing id -2
    // and type 0x0001000F.
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 12),
              (Bytes {0x10, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x01, 0x00}));
    EXPECT_EQ(header[12], 0x02); // priority normal, no other low flag bits
}

TEST(IpcWireFormat, FillingAfterTheLastFieldIsNotCounted)
{
    OX_IPC_MESSAGE message(param(2, "ab", "xy"));
    // 4 + 4 + 2 + 2 filling bytes + 4 + 2 = 18: "ab" is filled up because a field follows it,
    // while "xy" ends the payload as it is.
    EXPECT_EQ(message.payload_size(), 18u);
    EXPECT_EQ(payloadOf(message),
              (Bytes {0x02, 0, 0, 0, 0x02, 0, 0, 0, 'a', 'b', 0, 0, 0x02, 0, 0, 0, 'x', 'y'}));
}

TEST(IpcWireFormat, FlagsCarryPriorityAndTraceReference)
{
    OX_IPC_MESSAGE first(param(2, "a"));
    OX_IPC_MESSAGE second(param(2, "a"));
    // The flags hold the low 10 bits of the process id at the top, a 14-bit counter below them and
    // 8 low bits for priority and kind. Masking both sides of the counter check lets it pass when
    // 0x3FFF wraps to 0.
    const std::uint32_t pidBits = std::uint32_t(base::GetCurrentProcId()) & 0x3FF;
    EXPECT_EQ(first.flags() >> 22, pidBits);
    EXPECT_EQ(first.flags() & 0xFF, 0x02u);
    // The counter moves on with every message made.
    EXPECT_EQ(((second.flags() >> 8) & 0x3FFF), ((first.flags() >> 8) + 1) & 0x3FFF);
}

TEST(IpcWireFormat, SyncRequestHasSyncUnblockAndAnIdFromOneSeries)
{
    OX_IPC_MESSAGE_PARAM out;
    OX_IPC_MESSAGE_SYNC a(param(3, "q"), &out);
    OX_IPC_MESSAGE_SYNC b(param(4, "q"), &out);
    EXPECT_EQ(a.type(), 0x00010010u);
    EXPECT_EQ(a.flags() & 0xFF, 0x02u | 0x04u | 0x20u);
    // Holds only while no other message that draws from this id series is made between a and b.
    EXPECT_EQ(IPC::SyncMessage::GetMessageId(b), IPC::SyncMessage::GetMessageId(a) + 1);
    OX_IPC_MESSAGE_PARAM read;
    ASSERT_TRUE(OX_IPC_MESSAGE_SYNC::ReadSendParam(a, &read));
    EXPECT_EQ(read.id, 3);
    EXPECT_EQ(read.data, "q");
    // Only sync messages and replies have a message id.
    EXPECT_EQ(IPC::SyncMessage::GetMessageId(OX_IPC_MESSAGE(param(9, "x"))), 0);
}

TEST(IpcWireFormat, ReplyCarriesTheRequestIdAndADefaultRecord)
{
    OX_IPC_MESSAGE_PARAM out;
    OX_IPC_MESSAGE_SYNC request(param(7, "question"), &out);
    auto reply = IPC::SyncMessage::GenerateReply(request);
    OX_IPC_MESSAGE_PARAM answer;
    // Only the reply text is set, so the id read back below is the record's default 1, not the
    // request's 7.
    answer.reply = "yes";
    OX_IPC_MESSAGE_SYNC::WriteReplyParams(reply.get(), answer);

    EXPECT_EQ(reply->type(), 0xFFFFFFF0u);
    EXPECT_EQ(reply->routing_id(), -2);
    EXPECT_EQ(reply->flags() & 0xFF, 0x02u | 0x08u);
    EXPECT_TRUE(IPC::SyncMessage::IsMessageReplyTo(*reply, IPC::SyncMessage::GetMessageId(request)));
    OX_IPC_MESSAGE_PARAM read;
    ASSERT_TRUE(OX_IPC_MESSAGE_SYNC::ReadSendParam(*reply, &read));
    EXPECT_EQ(read.id, 1);
    EXPECT_EQ(read.data, "");
    EXPECT_EQ(read.reply, "yes");
}

TEST(IpcWireFormat, DefaultRecordAndEmptyStrings)
{
    OX_IPC_MESSAGE_PARAM p;
    EXPECT_EQ(p.id, 1);
    OX_IPC_MESSAGE message(param(5, ""));
    EXPECT_EQ(payloadOf(message), (Bytes {0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Starts with old text in both strings, so the checks show that reading empty strings replaces
    // what was there.
    OX_IPC_MESSAGE_PARAM read = param(0, "old", "old");
    ASSERT_TRUE(OX_IPC_MESSAGE::Read(message, &read));
    EXPECT_EQ(read.id, 5);
    EXPECT_EQ(read.data, "");
    EXPECT_EQ(read.reply, "");
}

TEST(IpcWireFormat, DamagedRecordsAreUnreadable)
{
    // Each case is written raw, words first and then the tail. In "reply string missing", id 2,
    // length 3 and "abc" are complete, but no length word for the reply follows.
    struct Case {
        const char* what;
        std::vector<int> words; // payload as int32 words
        std::string tail;
    };
    const Case cases[] = {
        {"negative length", {2, -1}, ""},
        {"length beyond the payload", {2, 100}, "abc"},
        {"reply string missing", {2, 3}, "abc"},
        {"payload ends inside the id", {}, "\x02\x00"},
        {"empty payload", {}, ""},
    };
    for (const auto& c : cases) {
        IPC::Message message(-2, OX_IPC_MESSAGE::ID, IPC::Message::PRIORITY_NORMAL);
        for (int word : c.words)
            message.WriteInt(word);
        if (!c.tail.empty())
            message.WriteBytes(c.tail.data(), int(c.tail.size()));
        // Read through a view over the bytes, as a receiver does.
        std::string wire(static_cast<const char*>(message.data()), message.size());
        IPC::Message view(wire.data(), int(wire.size()));
        OX_IPC_MESSAGE_PARAM read;
        EXPECT_FALSE(OX_IPC_MESSAGE::Read(view, &read)) << c.what;
        // The first three cases carry a readable id of 2, yet the record keeps its default 1: a
        // failed read must not leave a half-filled record.
        EXPECT_EQ(read.id, 1) << c.what;
    }
}

TEST(IpcWireFormat, ViewsOfDamagedBytesHaveNoHeader)
{
    const char shortBytes[] = {1, 0, 0};
    Pickle tooShort(shortBytes, 3);
    EXPECT_FALSE(tooShort.has_header());
    // The null result pointer is acceptable here because the read has to fail before it stores
    // anything.
    EXPECT_EQ(PickleIterator(tooShort).ReadInt(nullptr), false);

    // A payload size larger than the bytes, or one leaving a header that is not
    // a multiple of 4.
    const unsigned char tooLong[] = {0xFF, 0, 0, 0, 0, 0, 0, 0};
    // The first word claims 255 payload bytes out of 8.
    EXPECT_FALSE(Pickle(reinterpret_cast<const char*>(tooLong), 8).has_header());
    // 8 bytes less a payload of 3 would leave a 5-byte header.
    const unsigned char unaligned[] = {3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(Pickle(reinterpret_cast<const char*>(unaligned), 8).has_header());

    // A message view needs its whole 16-byte header.
    const unsigned char small[] = {4, 0, 0, 0, 1, 2, 3, 4};
    // 8 - 4 leaves a 4-byte header, which is aligned but shorter than 16; the type then reads as
    // 0.
    IPC::Message message(reinterpret_cast<const char*>(small), 8);
    EXPECT_FALSE(message.IsValid());
    EXPECT_EQ(message.type(), 0u);
}

TEST(IpcWireFormat, ReadOnlyViewsRefuseWritesAndCopiesOwnTheirBytes)
{
    OX_IPC_MESSAGE original(param(2, "abc"));
    std::string wire(static_cast<const char*>(original.data()), original.size());
    IPC::Message view(wire.data(), int(wire.size()));
    EXPECT_EQ(view.capacity(), Pickle::kCapacityReadOnly);
    EXPECT_FALSE(view.WriteInt(1));

    IPC::Message copy(view);
    // Overwrites the buffer behind the view after copying; the checks below pass only if the copy
    // has bytes of its own.
    wire.assign(wire.size(), '\0');
    EXPECT_EQ(copy.header_size(), 16u);
    EXPECT_EQ(copy.flags(), original.flags());
    OX_IPC_MESSAGE_PARAM read;
    ASSERT_TRUE(OX_IPC_MESSAGE::Read(copy, &read));
    EXPECT_EQ(read.data, "abc");
}

TEST(IpcWireFormat, BufferGrowsInUnitsOf64Bytes)
{
    IPC::Message message(-2, 1, IPC::Message::PRIORITY_NORMAL);
    EXPECT_EQ(message.capacity(), 64);
    const std::string text(44, 'x');
    ASSERT_TRUE(message.WriteString(text)); // 16 + 4 + 44 = 64
    EXPECT_EQ(message.capacity(), 64);
    ASSERT_TRUE(message.WriteInt(1)); // needs 68: twice the capacity
    EXPECT_EQ(message.capacity(), 128);
    const std::string big(1000, 'y');
    // The length word still fits: 16 + 52 + 4 = 72 of 128. The text then needs 1072, more than
    // twice the capacity, so the size is rounded up to 17 * 64 = 1088.
    ASSERT_TRUE(message.WriteString(big)); // its bytes need 16 + 56 + 1000 = 1072
    EXPECT_EQ(message.capacity(), 1088);
}

TEST(IpcPipeName, ChannelIdsBecomePipeNamesAndSecrets)
{
    // Without a backslash the whole id names the pipe and the secret is 0. With one, the number
    // after it is the secret and the character just before it is dropped: "abcd" gives "abc", and
    // "x" gives an empty name.
    const struct {
        const char* id;
        const char* name;
        std::int32_t secret;
    } cases[] = {
        {"page7", R"(\\.\pipe\orvex.page7)", 0},
        {R"(abcd\42)", R"(\\.\pipe\orvex.abc)", 42},
        {R"(x\-5)", R"(\\.\pipe\orvex.)", -5},
        {"", R"(\\.\pipe\orvex.)", 0},
    };
    for (const auto& c : cases) {
        // No case expects 99, so the cases with secret 0 also show that the value was written.
        std::int32_t secret = 99;
        EXPECT_EQ(IPC::Channel::ChannelImpl::PipeName(c.id, &secret), c.name) << c.id;
        EXPECT_EQ(secret, c.secret) << c.id;
    }
}
