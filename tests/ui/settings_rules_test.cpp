// The rules between the dialog's values and the settings record, without a
// display: collecting, showing, the trigger rule and the distance table.
#include "ui/settings_rules.h"

#include <gtest/gtest.h>

#include <array>

namespace veltrane {
namespace {

using F = DeviceSettings;

TEST(DistanceTable, FollowsEnhanceAndPosition) {
  // Rows are enhance off and on, columns the slider position; enhance 1 at position 2 gives 210.
  const int expected[2][4] = {{50, 70, 100, 140}, {110, 150, 210, 280}};
  for (int enhance = 0; enhance < 2; ++enhance)
    for (int position = 0; position < 4; ++position)
      EXPECT_EQ(DistanceFor(enhance, position), expected[enhance][position])
          << "enhance " << enhance << " position " << position;
  // Any non-zero enhance value counts as checked.
  EXPECT_EQ(DistanceFor(7, 1), 150);
}

// Trigger index 0 is key mode: it returns false to lock the boxes, forces channel 1 on and clears
// the other channels and repeatBlock.
TEST(ApplyTriggerRule, KeyModeForcesChannelOneAndLocksTheBoxes) {
  DialogValues v;
  v.channel1 = 0;
  v.channel2 = 1;
  v.channel3 = 1;
  v.repeatBlock = 1;
  EXPECT_FALSE(ApplyTriggerRule(0, v));
  EXPECT_EQ(v.channel1, 1);
  EXPECT_EQ(v.channel2, 0);
  EXPECT_EQ(v.channel3, 0);
  EXPECT_EQ(v.repeatBlock, 0);
}

TEST(ApplyTriggerRule, OtherIndicesKeepTheValuesAndUnlock) {
  // -1 (nothing selected) and 255 (beyond the list) are treated like any other index that is not
  // key mode.
  for (int index : {1, -1, 255}) {
    DialogValues v;
    v.channel2 = 1;
    v.repeatBlock = 1;
    EXPECT_TRUE(ApplyTriggerRule(index, v)) << index;
    EXPECT_EQ(v.channel1, 0);
    EXPECT_EQ(v.channel2, 1);
    EXPECT_EQ(v.repeatBlock, 1);
  }
}

// Channels are packed by number into the slots; slots past the count keep
// what the record held.
TEST(CollectRecord, PacksCheckedChannels) {
  struct Case {
    int c1, c2, c3;
    uint8_t count, slot0, slot1, slot2;
  };
  // Checks 1, 0, 1 put channel 1 in slot 0 and channel 3 in slot 1 with count 2, and slot 2 keeps
  // the 0xA5 sentinel.
  const Case cases[] = {
      {1, 0, 1, 2, 1, 3, 0xA5},    {0, 0, 0, 0, 0xA5, 0xA5, 0xA5}, {1, 1, 1, 3, 1, 2, 3},
      {0, 1, 0, 1, 2, 0xA5, 0xA5}, {0, 1, 1, 2, 2, 3, 0xA5},
  };
  for (const Case& c : cases) {
    DeviceSettings r;
    // The sentinel shows which slots CollectRecord left untouched.
    r[F::kChannels] = r[F::kChannels + 1] = r[F::kChannels + 2] = 0xA5;
    DialogValues v;
    v.channel1 = c.c1;
    v.channel2 = c.c2;
    v.channel3 = c.c3;
    CollectRecord(v, ListStates{}, r);
    SCOPED_TRACE(testing::Message() << c.c1 << c.c2 << c.c3);
    EXPECT_EQ(r[F::kChannelCount], c.count);
    EXPECT_EQ(r[F::kChannels], c.slot0);
    EXPECT_EQ(r[F::kChannels + 1], c.slot1);
    EXPECT_EQ(r[F::kChannels + 2], c.slot2);
  }
}

TEST(CollectRecord, SensitivityByteFromSliderAndEnhance) {
  struct Case {
    int position, enhance;
    uint8_t byte;
  };
  // The cases fit 7 minus position with enhance off and 3 minus position with it on; position 2
  // with enhance off gives 5.
  const Case cases[] = {{3, 1, 0}, {2, 0, 5}, {0, 0, 7}, {0, 1, 3}, {1, 1, 2}, {3, 0, 4}};
  for (const Case& c : cases) {
    DeviceSettings r;
    r[F::kSensitivity] = 0xF8;  // bits 3-7 are not kept
    DialogValues v;
    v.enhance = c.enhance;
    ListStates l;
    l.slider = c.position;
    CollectRecord(v, l, r);
    EXPECT_EQ(r[F::kSensitivity], c.byte) << "position " << c.position << " enhance " << c.enhance;
  }
}

TEST(CollectRecord, EverySensitivityByteSurvivesShowAndCollect) {
  // Every byte 0 to 7 comes back unchanged, so show and collect invert each other on that range.
  for (int byte = 0; byte < 8; ++byte) {
    DeviceSettings shown;
    shown[F::kSensitivity] = static_cast<uint8_t>(byte);
    DialogValues v;
    ListStates l;
    ShowRecord(shown, v, l);
    DeviceSettings collected;
    CollectRecord(v, l, collected);
    EXPECT_EQ(collected[F::kSensitivity], byte);
  }
}

TEST(CollectRecord, ListsAndWiegand) {
  struct Case {
    int workMode, trigger, wiegand;
    uint8_t b0, b1, b9;
  };
  // Index -1 writes 0xFF for work mode and trigger, while the Wiegand byte is the index plus one,
  // so -1 gives 0 and 1 gives 2.
  const Case cases[] = {{0, 1, 0, 0, 1, 1}, {1, 0, 1, 1, 0, 2}, {-1, -1, -1, 0xFF, 0xFF, 0}};
  for (const Case& c : cases) {
    DeviceSettings r;
    ListStates l;
    l.workMode = c.workMode;
    l.trigger = c.trigger;
    l.wiegand = c.wiegand;
    CollectRecord(DialogValues{}, l, r);
    EXPECT_EQ(r[F::kWorkMode], c.b0);
    EXPECT_EQ(r[F::kTriggerMode], c.b1);
    EXPECT_EQ(r[F::kWiegand], c.b9);
  }
}

// The delay byte carries the output switch: off gives 0 whatever the text.
TEST(CollectRecord, DelayFromOutputSwitchAndText) {
  struct Case {
    int output;
    const char* text;
    uint8_t byte;
  };
  // The text's leading number is taken and truncated to a byte: 300 gives 44 and -56 gives 200.
  // Leading spaces and trailing letters are ignored, no number gives 0, and an overlong number
  // gives 0xFF.
  const Case cases[] = {{0, "10", 0}, {1, "10", 10}, {1, "", 0},     {1, "300", 44},
                        {1, "-56", 200}, {1, "  7s", 7}, {1, "abc", 0}, {1, "99999999999", 0xFF}};
  for (const Case& c : cases) {
    DeviceSettings r;
    // The 0x55 sentinel shows the byte is always written, even when the result is 0.
    r[F::kDelay] = 0x55;
    DialogValues v;
    v.outputEnable = c.output;
    v.delayText = c.text;
    CollectRecord(v, ListStates{}, r);
    EXPECT_EQ(r[F::kDelay], c.byte) << "output " << c.output << " text '" << c.text << "'";
  }
}

TEST(CollectRecord, PasswordRadioAddressAndPlainBytes) {
  DeviceSettings r;
  r.SetRadioAddr(1234);
  DialogValues v;
  v.password = 65535 + 2;  // out of range, as a failed check leaves it
  v.repeatBlock = 1;
  v.cardSync = 1;
  v.remote = 1;
  CollectRecord(v, ListStates{}, r);
  // 65537 lands in 16 bits as 1.
  EXPECT_EQ(r.Password(), 1);
  // The stored 1234 is replaced whatever the record held.
  EXPECT_EQ(r.RadioAddr(), kRadioAddress);
  EXPECT_EQ(r[12], 0xE8);
  EXPECT_EQ(r[13], 0x72);
  // The repeat box is stored in the keep-alive byte.
  EXPECT_EQ(r[F::kKeepAlive], 1);
  EXPECT_EQ(r[F::kCardSync], 1);
  EXPECT_EQ(r[F::kRemote], 1);
}

TEST(ShowRecord, SensitivityShowsEnhanceSliderAndDistance) {
  struct Case {
    uint8_t byte;
    int enhance, position;
    const char* distance;
  };
  // These are the inverse of the collect cases: byte 0 shows enhance 1 and position 3, and so the
  // distance 280 from the table.
  const Case cases[] = {{0, 1, 3, "280"}, {7, 0, 0, "50"}, {5, 0, 2, "100"}, {2, 1, 1, "150"}};
  for (const Case& c : cases) {
    DeviceSettings r;
    r[F::kSensitivity] = c.byte;
    DialogValues v;
    ListStates l;
    ShowRecord(r, v, l);
    EXPECT_EQ(v.enhance, c.enhance) << int(c.byte);
    EXPECT_EQ(l.slider, c.position) << int(c.byte);
    EXPECT_EQ(v.distanceText, c.distance) << int(c.byte);
  }
}

TEST(ShowRecord, ListIndicesOutsideTheListSelectNothing) {
  struct Case {
    uint8_t byte;
    int index;
  };
  // Only bytes 0 and 1 select an entry; 2, 0x80 and 0xFF all select nothing.
  const Case cases[] = {{0, 0}, {1, 1}, {2, -1}, {0xFF, -1}, {0x80, -1}};
  for (const Case& c : cases) {
    DeviceSettings r;
    r[F::kWorkMode] = r[F::kTriggerMode] = r[F::kWiegand] = c.byte;
    DialogValues v;
    ListStates l;
    ShowRecord(r, v, l);
    EXPECT_EQ(l.workMode, c.index) << int(c.byte);
    EXPECT_EQ(l.trigger, c.index) << int(c.byte);
    EXPECT_EQ(l.wiegand, c.index) << int(c.byte);
  }
}

TEST(ShowRecord, DelayAndOutput) {
  DialogValues v;
  v.delayText = "kept";
  ListStates l;
  DeviceSettings r;
  // A zero delay turns the output off and leaves whatever text was there.
  r[F::kDelay] = 0;
  ShowRecord(r, v, l);
  EXPECT_EQ(v.outputEnable, 0);
  EXPECT_EQ(v.delayText, "kept");

  // 200 is shown as a signed byte, -56, and turns the output on.
  r[F::kDelay] = 200;
  ShowRecord(r, v, l);
  EXPECT_EQ(v.outputEnable, 1);
  EXPECT_EQ(v.delayText, "-56");
}

TEST(ShowRecord, PasswordIsUnsignedAndChecksAreRaw) {
  DeviceSettings r;
  // 0xFFFF is shown as 65535, not as -1.
  r.SetPassword(0xFFFF);
  r[F::kChannels] = 1;
  r[F::kChannels + 1] = 0;
  r[F::kChannels + 2] = 2;  // hand-edited: kept as it stands, shown checked
  DialogValues v;
  ListStates l;
  ShowRecord(r, v, l);
  EXPECT_EQ(v.password, 65535);
  EXPECT_EQ(v.channel1, 1);
  EXPECT_EQ(v.channel2, 0);
  // A channel byte of 2 is passed through as it stands.
  EXPECT_EQ(v.channel3, 2);
}

// Other faces send what the window would after loading a config.ini, without
// its controls: the record-level rule must give the very bytes the window's
// show, trigger rule and collect give, for ordinary and odd files alike.
TEST(RecordAsWindowSends, MatchesTheWindowsRoundTrip) {
  // Each row is one loaded record, from a fresh file to bytes no list accepts.
  const std::array<uint8_t, F::kSize> loaded[] = {
      {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 5, 0xFB, 0xBA, 0x73, 0xDF},        // a fresh config.ini
      {1, 1, 0, 1, 0, 1, 1, 0, 5, 1, 0, 0xC8, 1, 0, 0xD2, 0x04},           // slots 1 and 3, delay -56
      {0, 0, 0, 0, 1, 1, 1, 1, 2, 0, 1, 0, 0, 0, 1, 0},                    // key trigger
      {7, 0xFF, 3, 0xFF, 0, 9, 0x80, 2, 0xFF, 0xFE, 0x7F, 0x80, 0, 0, 0, 0},  // bytes outside every list
  };
  for (const auto& bytes : loaded) {
    DeviceSettings record;
    record.bytes = bytes;
    DeviceSettings window = record;
    DialogValues values;
    ListStates lists;
    ShowRecord(window, values, lists);
    // The int8_t cast turns a trigger byte of 0xFF into -1, the no-selection index the window
    // would pass.
    ApplyTriggerRule(static_cast<int8_t>(window[F::kTriggerMode]), values);
    CollectRecord(values, lists, window);
    // Prints the trigger and delay bytes so a failing row can be identified.
    EXPECT_EQ(RecordAsWindowSends(record), window) << static_cast<int>(bytes[1]) << " " << static_cast<int>(bytes[8]);
  }
}

}  // namespace
}  // namespace veltrane
