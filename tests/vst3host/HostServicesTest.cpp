#include "vst3host/AttributeList.h"
#include "vst3host/ComponentHandler.h"
#include "vst3host/EmptyEventList.h"
#include "vst3host/HostApplication.h"
#include "vst3host/HostMessage.h"
#include "vst3host/MemoryStream.h"
#include "vst3host/ParamChanges.h"
#include "vst3host/Utf16.h"

#include "pluginterfaces/vst/ivstpluginterfacesupport.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(HostObjects, AnswerTheirOneInterfaceAndCountReferences)
{
    struct Case {
        const char* name;
        FUnknown* object;
        const TUID& own;
        const TUID& other;  // an interface a real host might offer, that this one must not
    };
    auto application = makeHostObject<HostApplication>();
    auto message = makeHostObject<HostMessage>();
    auto attributes = makeHostObject<AttributeList>();
    auto handler = makeHostObject<ComponentHandler>(nullptr);
    auto stream = makeHostObject<MemoryStream>();
    auto changes = makeHostObject<ParamChanges>();
    auto queue = makeHostObject<ParamQueue>();
    auto events = makeHostObject<EmptyEventList>();
    const Case cases[] = {
        {"HostApplication", application, IHostApplication::iid, IPlugInterfaceSupport::iid},
        {"HostMessage", message, IMessage::iid, IAttributeList::iid},
        {"AttributeList", attributes, IAttributeList::iid, IMessage::iid},
        {"ComponentHandler", static_cast<IComponentHandler*>(handler.get()), IComponentHandler::iid,
         IUnitHandler::iid},
        {"MemoryStream", stream, IBStream::iid, ISizeableStream::iid},
        {"ParamChanges", changes, IParameterChanges::iid, IParamValueQueue::iid},
        {"ParamQueue", queue, IParamValueQueue::iid, IParameterChanges::iid},
        {"EmptyEventList", events, IEventList::iid, IParameterChanges::iid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FUnknown* object = c.object;
        EXPECT_EQ(object->queryInterface(c.own, nullptr), kInvalidArgument);
        void* found = reinterpret_cast<void*>(1);
        EXPECT_EQ(object->queryInterface(c.other, &found), kNoInterface);
        EXPECT_EQ(found, nullptr);
        const TUID& unknown = FUnknown::iid;
        for (const TUID* iid : {&c.own, &unknown}) {
            ASSERT_EQ(object->queryInterface(*iid, &found), kResultOk);
            EXPECT_NE(found, nullptr);
            EXPECT_EQ(object->release(), 1u);  // the query added one, the test's owner holds the other
        }
        EXPECT_EQ(object->addRef(), 2u);
        EXPECT_EQ(object->release(), 1u);
    }
}

TEST(HostApplication, NamesItselfAndMakesMessages)
{
    HostApplication* host = hostApplication();
    // Both calls must return the same pointer: the application is one shared object, not a new one
    // per call.
    EXPECT_EQ(host, hostApplication());
    String128 name;
    // Non-zero filler makes the comparison depend on getName writing its own terminator; otherwise
    // leftover x units would follow the name.
    std::fill(std::begin(name), std::end(name), u'x');
    ASSERT_EQ(host->getName(name), kResultOk);
    EXPECT_EQ(std::u16string(name), u"Tarnel");

    TUID messageId;
    TUID listId;
    // createInstance takes its ids as non-const arrays, so the constant interface ids are copied
    // into local ones first.
    std::memcpy(messageId, IMessage::iid, sizeof(TUID));
    std::memcpy(listId, IAttributeList::iid, sizeof(TUID));

    void* object = nullptr;
    ASSERT_EQ(host->createInstance(messageId, messageId, &object), kResultOk);
    // createInstance hands over a reference, and owned adopts it without adding another, so the
    // smart pointer's release balances it.
    IPtr<IMessage> message = owned(static_cast<IMessage*>(object));
    EXPECT_STREQ(message->getMessageID(), "");
    message->setMessageID("Activated");
    EXPECT_STREQ(message->getMessageID(), "Activated");
    // A null id is accepted and reads back as an empty string, never as a null pointer.
    message->setMessageID(nullptr);
    EXPECT_STREQ(message->getMessageID(), "");
    IAttributeList* attributes = message->getAttributes();
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->addRef(), 2u) << "the message lends its list without a reference";
    attributes->release();

    ASSERT_EQ(host->createInstance(listId, listId, &object), kResultOk);
    IPtr<IAttributeList> list = owned(static_cast<IAttributeList*>(object));
    int64 value = 0;
    EXPECT_EQ(list->getInt("x", value), kResultFalse);

    // Class id and interface id must name the same interface. A mismatch fails in either
    // direction, and the marker shows that the out pointer is cleared.
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(host->createInstance(messageId, listId, &object), kResultFalse);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(host->createInstance(listId, messageId, &object), kResultFalse);
}

// One key can hold a value of each kind at once: setting "a" as a float, string or binary leaves
// its integer alone, and only a second setInt replaces that.
TEST(AttributeList, KeepsEachKindApart)
{
    auto list = makeHostObject<AttributeList>();
    EXPECT_EQ(list->setInt("a", -7), kResultOk);
    EXPECT_EQ(list->setFloat("a", 0.25), kResultOk);
    EXPECT_EQ(list->setString("a", u"h\u00e9llo"), kResultOk);
    // The zero in the middle shows that the stored size, not a terminator, bounds binary data.
    const uint8_t bytes[] = {1, 2, 0, 4};
    EXPECT_EQ(list->setBinary("a", bytes, sizeof bytes), kResultOk);
    EXPECT_EQ(list->setInt("a", 9), kResultOk);  // replaces

    int64 integer = 0;
    double number = 0;
    EXPECT_EQ(list->getInt("a", integer), kResultOk);
    EXPECT_EQ(integer, 9);
    EXPECT_EQ(list->getFloat("a", number), kResultOk);
    EXPECT_EQ(number, 0.25);
    const void* data = nullptr;
    uint32 size = 0;
    ASSERT_EQ(list->getBinary("a", data, size), kResultOk);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size),
              std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
    // An empty blob still counts as present: it reads back with kResultOk and size 0, while the
    // unknown key "b" below gives kResultFalse.
    EXPECT_EQ(list->setBinary("empty", nullptr, 0), kResultOk);
    EXPECT_EQ(list->getBinary("empty", data, size), kResultOk);
    EXPECT_EQ(size, 0u);

    EXPECT_EQ(list->getInt("b", integer), kResultFalse);
    EXPECT_EQ(list->getFloat("b", number), kResultFalse);
    EXPECT_EQ(list->getBinary("b", data, size), kResultFalse);
}

// The size is in bytes, and the terminator needs two of them. With 7 bytes there are three whole
// units, so "abc" is cut to "ab" plus the zero. With 1 byte not even the terminator fits, and the
// call fails.
TEST(AttributeList, GetStringCutsToTheBuffer)
{
    auto list = makeHostObject<AttributeList>();
    list->setString("s", u"abc");
    list->setString("null", nullptr);
    struct Case {
        const char* id;
        uint32 sizeInBytes;
        tresult result;
        std::u16string text;
    };
    const Case cases[] = {
        {"s", 1, kResultFalse, u"????"},
        {"s", 2, kResultOk, u""},
        {"s", 4, kResultOk, u"a"},
        {"s", 7, kResultOk, u"ab"},
        {"s", 8, kResultOk, u"abc"},
        {"s", 64, kResultOk, u"abc"},
        {"null", 8, kResultOk, u""},
        {"missing", 8, kResultFalse, u"????"},
    };
    for (const Case& c : cases) {
        // The question marks survive only if getString leaves the buffer untouched, which the
        // failing rows expect.
        char16_t buffer[32] = u"????";
        EXPECT_EQ(list->getString(c.id, buffer, c.sizeInBytes), c.result) << c.id << " " << c.sizeInBytes;
        EXPECT_EQ(std::u16string(buffer), c.text) << c.id << " " << c.sizeInBytes;
    }
}

TEST(MemoryStream, ReadsWritesAndSeeks)
{
    auto stream = makeHostObject<MemoryStream>();
    int64 position = -5;
    EXPECT_EQ(stream->seek(-1, IBStream::kIBSeekSet, &position), kInvalidArgument);
    EXPECT_EQ(position, -5);
    // Seeking past the end is allowed and adds no data by itself. The write at 10 then fills bytes
    // 0 to 9 with zeros, giving 12 bytes in all.
    EXPECT_EQ(stream->seek(10, IBStream::kIBSeekSet, &position), kResultOk);
    EXPECT_EQ(position, 10);
    char two[] = {'x', 'y'};
    int32 written = 0;
    EXPECT_EQ(stream->write(two, 2, &written), kResultOk);
    EXPECT_EQ(written, 2);
    std::vector<uint8_t> expected(10, 0);
    expected.push_back('x');
    expected.push_back('y');
    EXPECT_EQ(stream->bytes(), expected);
    EXPECT_EQ(stream->write(two, -1, &written), kInvalidArgument);

    // Seek modes: current and end are relative, a negative result fails.
    EXPECT_EQ(stream->seek(-4, IBStream::kIBSeekCur, &position), kResultOk);
    // The write left the position at 12, and 12 - 4 = 8.
    EXPECT_EQ(position, 8);
    EXPECT_EQ(stream->seek(-1, IBStream::kIBSeekEnd, &position), kResultOk);
    EXPECT_EQ(position, 11);
    // 12 - 13 = -1 lies before the start, so the seek is refused and the position stays at 11, as
    // tell confirms.
    EXPECT_EQ(stream->seek(-13, IBStream::kIBSeekEnd, &position), kInvalidArgument);
    EXPECT_EQ(stream->tell(&position), kResultOk);
    EXPECT_EQ(position, 11);

    char buffer[8] = {};
    int32 read = -1;
    // Only the byte at 11 is left, so a request for 8 succeeds with a count of 1. Callers must
    // look at the count, not just the result.
    EXPECT_EQ(stream->read(buffer, 8, &read), kResultOk);
    EXPECT_EQ(read, 1);
    EXPECT_EQ(buffer[0], 'y');
    EXPECT_EQ(stream->read(buffer, 8, &read), kResultOk);  // at the end: nothing, but fine
    EXPECT_EQ(read, 0);
    // The position pointer may be null, as may the count pointer of read below. Reading from
    // beyond the end gives zero bytes, not an error.
    EXPECT_EQ(stream->seek(100, IBStream::kIBSeekSet, nullptr), kResultOk);
    EXPECT_EQ(stream->read(buffer, 8, &read), kResultOk);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(stream->read(buffer, 8, nullptr), kResultOk);

    auto preloaded = makeHostObject<MemoryStream>(std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ(preloaded->read(buffer, 2, &read), kResultOk);
    EXPECT_EQ(read, 2);
    preloaded->rewind();
    EXPECT_EQ(preloaded->read(buffer, 8, &read), kResultOk);
    EXPECT_EQ(read, 3);
}

TEST(ParamQueue, KeepsOffsetsInOrderAndAtMost64Points)
{
    auto queue = makeHostObject<ParamQueue>();
    queue->reset(7);
    int32 index = -1;
    queue->addPoint(10, 0.1, index);
    queue->addPoint(5, 0.2, index);  // raised to 10: replaces the first point
    EXPECT_EQ(index, 0);
    queue->addPoint(20, 0.3, index);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(queue->getPointCount(), 2);
    int32 offset = 0;
    ParamValue value = 0;
    ASSERT_EQ(queue->getPoint(0, offset, value), kResultOk);
    EXPECT_EQ(offset, 10);
    EXPECT_EQ(value, 0.2);
    ASSERT_EQ(queue->getPoint(1, offset, value), kResultOk);
    EXPECT_EQ(offset, 20);
    EXPECT_EQ(value, 0.3);
    EXPECT_EQ(queue->getPoint(2, offset, value), kResultFalse);
    EXPECT_EQ(queue->getPoint(-1, offset, value), kResultFalse);

    // Two points are already held, so these 62, at offsets 22 to 83, fill the queue to exactly 64.
    for (int i = 2; i < 64; ++i)
        queue->addPoint(20 + i, i / 100.0, index);
    EXPECT_EQ(queue->getPointCount(), 64);
    // A 65th point overwrites the last slot, so the newest value is kept at the cost of the one
    // before it.
    queue->addPoint(500, 0.99, index);
    EXPECT_EQ(index, 63);
    EXPECT_EQ(queue->getPointCount(), 64);
    ASSERT_EQ(queue->getPoint(63, offset, value), kResultOk);
    EXPECT_EQ(offset, 500);
    EXPECT_EQ(value, 0.99);
    EXPECT_EQ(queue->getParameterId(), 7u);
}

TEST(ParamChanges, HandsOutReservedQueuesOnly)
{
    auto changes = makeHostObject<ParamChanges>();
    int32 index = 0;
    // Nothing is reserved yet, so no queue can be handed out: the result is null and the index -1.
    EXPECT_EQ(changes->addParameterData(1, index), nullptr);
    EXPECT_EQ(index, -1);

    changes->reserve(2);
    IParamValueQueue* first = changes->addParameterData(11, index);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changes->addParameterData(22, index)->getParameterId(), 22u);
    EXPECT_EQ(index, 1);
    // An id already in use gets its existing queue back and takes no second one. With both queues
    // taken, the new id 33 is then refused.
    EXPECT_EQ(changes->addParameterData(11, index), first);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changes->addParameterData(33, index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(changes->getParameterCount(), 2);
    EXPECT_EQ(changes->getParameterData(2), nullptr);
    EXPECT_EQ(changes->getParameterData(-1), nullptr);

    int32 point = 0;
    // Leaves a point behind, so the count of 0 checked after clear shows that a reused queue
    // starts empty.
    first->addPoint(3, 0.5, point);
    changes->clear();
    EXPECT_EQ(changes->getParameterCount(), 0);
    changes->reserve(1);  // never shrinks
    IParamValueQueue* reused = changes->addParameterData(44, index);
    ASSERT_NE(reused, nullptr);
    EXPECT_EQ(reused->getPointCount(), 0);
    // A second queue is still available after reserve(1), which proves that the earlier capacity
    // of 2 was kept.
    EXPECT_NE(changes->addParameterData(55, index), nullptr);
}

TEST(EmptyEventList, HoldsNothing)
{
    auto events = makeHostObject<EmptyEventList>();
    Event event{};
    // Adding reports success although the event is dropped, so a caller sees no error and the
    // count stays 0.
    EXPECT_EQ(events->addEvent(event), kResultOk);
    EXPECT_EQ(events->getEventCount(), 0);
    EXPECT_EQ(events->getEvent(0, event), kResultFalse);
}

TEST(Utf16, ConvertsBothWays)
{
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    // The rows cover UTF-8 sequences of one to four bytes, the last one being a surrogate pair in
    // UTF-16. The literal is split before "ber" because a hex escape would otherwise swallow the b
    // and e as digits.
    const Case cases[] = {
        {u"", ""},
        {u"Gain", "Gain"},
        {u"\u00dcber \u00b0", "\xC3\x9C" "ber \xC2\xB0"},
        {u"\u20ac\U0001F3B5", "\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toUtf8(c.utf16.c_str(), 128), c.utf8);
        EXPECT_EQ(toUtf16(c.utf8), c.utf16);
    }
    // A high surrogate with no low one after it makes the whole text invalid: the result is empty,
    // not the "a" before it.
    const char16_t loneHigh[] = {u'a', 0xD83C, u'b', 0};
    EXPECT_EQ(toUtf8(loneHigh, 128), "");
    const char16_t noZero[] = {u'a', u'b', u'c'};
    // The limit counts UTF-16 units and ends the text when no terminator comes first, so the third
    // unit is not read.
    EXPECT_EQ(toUtf8(noZero, 2), "ab");
    // In order: a byte that UTF-8 never uses, a sequence cut short, an overlong form, an encoded
    // surrogate and a value above U+10FFFF. Each must turn the whole result empty.
    for (const char* bad : {"\xFF", "a\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
        EXPECT_EQ(toUtf16(bad), u"") << bad;

    char16_t buffer[4];
    // The capacity includes the terminator, so 4 units hold three characters here.
    copyUtf16(u"abcdef", buffer, 4);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    copyUtf16(u"ab\U0001F3B5", buffer, 4);  // the pair would not fit whole
    EXPECT_EQ(std::u16string(buffer), u"ab");
}

}  // namespace
}  // namespace tarnel
