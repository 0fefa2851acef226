// CSystemManagement: status, clock, image blocks, continuous capture, firmware upgrade,
// retransmission of guarded blocks, and the GetProgress continuations. Replies come in as
// frames through the packet manager's receive path, so timer 0 and the retry count behave
// as on a line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/main_window_fixture.h"

namespace {

using testsupport::Bytes;
using testsupport::PacketView;
using ui::MessageButtons;
using ui::MessageIcon;
using ui::MessageResult;

constexpr std::uint32_t kGetImage = 0x63;
constexpr std::uint32_t kFirmwareBlock = 0x64;
constexpr std::uint32_t kGetProgress = 0x68;
constexpr std::uint32_t kGetStatus = 0x62;
constexpr std::uint32_t kRegisterUser = 0x33;
constexpr std::uint32_t kModifyUser = 0x34;
constexpr std::uint32_t kRegisterFingers = 0x38;

// Fixture for every test here. It opens the port and records each packet the tool sends. A test
// plays the module's part by feeding reply frames through Receive, then checks the requests sent
// back, the host's message boxes and the status text.
class SystemManagement : public testsupport::MainWindowFixture {
 protected:
  // The observer gets both directions. It keeps only packets with received false, so `sent` holds
  // the tool's requests and never the frames a test feeds in.
  void SetUp() override {
    MainWindowFixture::SetUp();
    OpenPort();
    main->SetPacketObserver([this](const protocol::CPacket& p, bool received) {
      if (!received) sent.push_back(PacketView::Of(p));
    });
  }
  // The base TearDown runs first, then the temporary files are deleted. A file a test already
  // removed only makes std::remove return an error, and that error is ignored.
  void TearDown() override {
    MainWindowFixture::TearDown();
    for (const auto& f : files) std::remove(f.c_str());
  }

  // Param2 carries the block number above the low byte and the last block index in the low byte.
  // For example, block 3 of last 20 gives 0x0314. Param1 is 1, the result the handlers treat as
  // success throughout these tests, and the data is `bytes` copies of `value`.
  void ImageBlock(std::uint32_t block, std::uint32_t last, std::size_t bytes, std::uint8_t value) {
    Receive(kGetImage, 1, block << 8 | last, Bytes(bytes, value));
  }

  // Swapping with an empty vector hands over every recorded request and clears `sent`, so the next
  // check sees only what later steps send.
  std::vector<PacketView> TakeSent() {
    std::vector<PacketView> out;
    out.swap(sent);
    return out;
  }
  // Exactly one request went out; returns it.
  PacketView SentOne() {
    auto s = TakeSent();
    EXPECT_EQ(s.size(), 1u);
    return s.empty() ? PacketView{} : s.front();
  }
  // Keeps the host's box texts in the order they were shown, so a whole sequence of boxes can be
  // compared with one EXPECT.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : host.boxes) out.push_back(b.text);
    return out;
  }
  // True while the packet manager's retransmission timer is armed on the test loop. The tests use
  // it to tell guarded requests (image blocks after 0, firmware blocks) from unguarded ones (block
  // 0, GetProgress).
  bool TimerArmed() const { return loop.IsTimerArmed(main->PacketManager().Handle(), packets::kRetransmitTimer); }

  // The name joins the process id and the number of files made so far, so two files in one test or
  // two test processes never share a path. Each path is recorded for TearDown to delete.
  std::string WriteFile(std::size_t size, const std::string& extension = ".bin") {
    const std::string path = (std::filesystem::temp_directory_path() / ("quorvel-sm-" + std::to_string(::getpid()) +
                                                                        "-" + std::to_string(files.size()) + extension))
                                 .string();
    std::ofstream out(path, std::ios::binary);
    // Byte i of the file is (i * 13 + 5) truncated to 8 bits, so a test can predict the byte at
    // any offset. The firmware test checks offset 3072 this way, and the open-image test checks
    // the file's last byte.
    for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 13 + 5));
    files.push_back(path);
    return path;
  }

  // Short accessors to the main window's members that the tests drive and inspect.
  services::CSystemManagement& sm() { return main->m_systemManagement; }
  pages::CImageDlg& image() { return main->m_imageDlg; }
  pages::CBasicDlg& basic() { return main->m_basicDlg; }
  widgets::CPopupProgressDlg& popup() { return main->m_popupProgress; }

  // Filled by the packet observer and emptied by TakeSent or SentOne.
  std::vector<PacketView> sent;
  // Paths made by WriteFile or the save helper, deleted in TearDown.
  std::vector<std::string> files;
};

// ---------------------------------------------------------------------------------------
// Status and clock

TEST_F(SystemManagement, StatusTextByModuleStatus) {
  // Param2 of a successful status reply picks the text. 0 gives Idle, 3 gives DB Uploading and 4
  // gives Auto-On Mode, while every other value tried here (1, 2, 7 and 0xFFFFFFFF) gives Busy.
  // The main status row adds the prefix "Status =  " with two spaces, while the image page's info
  // field and its control get the bare text.
  const struct {
    std::uint32_t param2;
    const char* text;
  } cases[] = {{0, "Idle..."},         {1, "Busy!!!"}, {2, "Busy!!!"},         {3, "DB Uploading..."},
               {4, "Auto-On Mode!!!"}, {7, "Busy!!!"}, {0xFFFFFFFF, "Busy!!!"}};
  for (const auto& c : cases) {
    Receive(kGetStatus, 1, c.param2);
    EXPECT_EQ(main->StatusText(), std::string("Status =  ") + c.text) << c.param2;
    EXPECT_EQ(image().m_info[pages::kInfoStatus], c.text);
    EXPECT_EQ(image().Ctl(pages::kIdInfoFirst + pages::kInfoStatus).Text(), c.text);
  }
  // A status reply outside a connection shows no box and sends no request.
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_TRUE(sent.empty());
}

TEST_F(SystemManagement, FailedRepliesGoToTheResultText) {
  // A result other than 1 in Param1 is a failure whatever the command. The text follows the result
  // code: 4 gives Used ID, 2 Failed, 3 Not Master Mode, 5 Invalid ID, and the unlisted 99 gives
  // Error. Each failure is shown both in an error box and in the status row.
  const struct {
    std::uint32_t command;
    std::uint32_t param1;
    const char* text;
  } cases[] = {{kGetStatus, 4, "Used ID!!!"},
               {0x65, 2, "Failed!!!"},
               {0x66, 99, "Error!!!"},
               {kGetProgress, 3, "Not Master Mode!!!"},
               {kGetImage, 5, "Invalid ID!!!"}};
  for (const auto& c : cases) {
    host.boxes.clear();
    // An image reply is taken only while a block is awaited (see RepliesNobodyAwaitsAreIgnored),
    // so a GetImage request is issued first and its record dropped. Otherwise the reply would be
    // ignored and no box would appear.
    if (c.command == kGetImage) {  // an image reply answers a request of the tool's
      main->PacketManager().GetImage(0);
      sent.clear();
    }
    Receive(c.command, c.param1);
    ASSERT_EQ(host.boxes.size(), 1u) << c.command;
    EXPECT_EQ(host.boxes[0].text, c.text);
    EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(main->StatusText(), c.text);
  }
  EXPECT_TRUE(sent.empty());
}

TEST_F(SystemManagement, ConnectionIsAnnouncedOnce) {
  // m_connectionAnnounce set to 1 stands for a connection in progress. A successful set-time reply
  // (0x65) then asks for the status instead of showing a box.
  main->m_connectionAnnounce = 1;
  Receive(0x65, 1);  // the clock was set during the connection: ask the status
  EXPECT_EQ(SentOne().command, kGetStatus);
  EXPECT_TRUE(host.boxes.empty());

  // The status reply that follows shows "Connection Succeeded!!!" once as an information box and
  // clears the announce flag. Later status replies therefore fall back to the normal "Status ="
  // text.
  Receive(kGetStatus, 1, 0);
  EXPECT_EQ(main->m_connectionAnnounce, 0);
  EXPECT_EQ(main->StatusText(), "Connection Succeeded!!!");
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Connection Succeeded!!!");
  EXPECT_EQ(host.boxes[0].icon, MessageIcon::Information);

  Receive(kGetStatus, 1, 0);  // a later "Status" press
  EXPECT_EQ(main->StatusText(), "Status =  Idle...");
  EXPECT_EQ(host.boxes.size(), 1u);

  // With the flag cleared, a set-time success shows its own information box and sends nothing.
  Receive(0x65, 1);  // a set-time outside the connection
  EXPECT_TRUE(sent.empty());
  ASSERT_EQ(host.boxes.size(), 2u);
  EXPECT_EQ(host.boxes[1].text, "Set Time succeeded!!!");
  EXPECT_EQ(host.boxes[1].icon, MessageIcon::Information);
  EXPECT_EQ(main->StatusText(), "Set Time succeeded!!!");
}

TEST_F(SystemManagement, ModuleClockFromItsBcdRecord) {
  // The first eight data bytes are BCD: century and year, month, day, hour, minute and second,
  // then one more byte. For example, 0x20 0x10 0x05 0x14 0x09 0x07 0x30 reads as 2010-05-14
  // 09:07:30. Each case checks the formatted text, the control showing it and each numeric field
  // of the user page.
  const struct {
    Bytes data;
    const char* text;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {{0x20, 0x10, 0x05, 0x14, 0x09, 0x07, 0x30, 0x00}, "2010-05-14 09:07:30", 2010, 5, 14, 9, 7, 30},
      // Bytes after the eighth are not part of the record.
      {{0x19, 0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0xFF, 0x42, 0x42}, "1999-12-31 23:59:59", 1999, 12, 31, 23, 59, 59},
  };
  for (const auto& c : cases) {
    // A successful 0x66 reply carries the record as its data. Param2 is 0.
    Receive(0x66, 1, 0, c.data);
    const pages::CUserDlg& page = main->m_userDlg;
    EXPECT_EQ(page.m_moduleTimeText, c.text);
    EXPECT_EQ(main->m_userDlg.Ctl(pages::kIdModuleTime).Text(), c.text);
    EXPECT_EQ(page.m_year, c.year);
    EXPECT_EQ(page.m_month, c.month);
    EXPECT_EQ(page.m_day, c.day);
    EXPECT_EQ(page.m_hour, c.hour);
    EXPECT_EQ(page.m_minute, c.minute);
    EXPECT_EQ(page.m_second, c.second);
  }
  // Reading the clock shows no box.
  EXPECT_TRUE(host.boxes.empty());
}

// ---------------------------------------------------------------------------------------
// Image transfer

class ImageTransfer : public SystemManagement {
 protected:
  // Family 3 with a 260 x 300 image expects 78000 bytes. In these tests family 3 sends blocks of
  // 3720 bytes. m_bulkTransfer is set to 1 here, as a capture start leaves it.
  void SetUp() override {
    SystemManagement::SetUp();
    SetModule(3, 260, 300);
    main->m_bulkTransfer = 1;
  }
  // Width and height fix how many image bytes the page accepts. A block reaching past width ×
  // height is refused.
  void SetModule(std::uint32_t family, int width, int height) {
    main->m_moduleFamily = family;
    image().m_imageWidth = width;
    image().m_imageHeight = height;
  }
  // The tool asks for image block `block` (block 0 starts a capture), as the page or the
  // reply handler does; the request is taken off the sent list.
  void Await(std::uint32_t block) {
    main->PacketManager().GetImage(block);
    EXPECT_EQ(SentOne().param2, block);
  }
  // Continuous capture runs, with the page's buttons as the Capture Start button left them.
  void RunContinuously() {
    main->m_continuousCapture = 1;
    image().EnableCommandButtons(false);
    image().Ctl(pages::kIdCaptureStart).SetEnabled(true);
    image().Ctl(pages::kIdCaptureStart).SetText("Capture End");
  }
};

// The 21 blocks 0..20 fill the image exactly: 20 × 3720 + 3600 = 78000. After block b, the status
// shows b × 100 / 20 = 5b percent, so 0 to 95. The last block shows "Complete" instead of a
// percentage and asks for GetProgress without a timer. Every earlier block asks for the next block
// under the retransmission timer.
TEST_F(ImageTransfer, Family3CaptureShowsPercentagesThenCompleteThenQuality) {
  Await(0);
  EXPECT_FALSE(TimerArmed()) << "block 0 waits for the finger";
  std::vector<std::string> statuses;
  for (std::uint32_t b = 0; b <= 20; ++b) {
    // Each block is filled with its own number, so its first byte shows it landed at offset b ×
    // 3720.
    ImageBlock(b, 20, b < 20 ? 3720 : 3600, static_cast<std::uint8_t>(b));
    statuses.push_back(main->StatusText());
    const PacketView request = SentOne();
    if (b < 20) {
      EXPECT_EQ(request.command, kGetImage);
      EXPECT_EQ(request.param2, b + 1);
      EXPECT_TRUE(TimerArmed()) << "block " << b + 1 << " is guarded";
    } else {
      EXPECT_EQ(request.command, kGetProgress);
      EXPECT_FALSE(TimerArmed());
    }
  }
  std::vector<std::string> expected;
  for (int p = 0; p <= 95; p += 5) expected.push_back("Receiving the image data... (" + std::to_string(p) + " %)");
  expected.push_back("Receiving the image... Complete.");
  EXPECT_EQ(statuses, expected);
  EXPECT_EQ(main->m_bulkTransfer, 1);
  EXPECT_EQ(image().m_imageValid, 1);
  for (std::uint32_t b = 0; b <= 20; ++b) EXPECT_EQ(image().m_image[b * 3720], b);
  // Offset 77999 is the image's last byte and belongs to block 20 (74400..77999). Offset 78000
  // keeps 0xFF, the value the buffer holds where nothing was written.
  EXPECT_EQ(image().m_image[77999], 20);
  EXPECT_EQ(image().m_image[78000], 0xFF) << "nothing past the image";

  // The quality reply ends the bulk transfer and records the quality. The status row reports it,
  // and no further request follows.
  Receive(kGetProgress, 1, 87);
  EXPECT_EQ(main->StatusText(), "Image Quality = 87");
  EXPECT_EQ(sm().LastImageQuality(), 87);
  EXPECT_EQ(main->m_bulkTransfer, 0);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_TRUE(sent.empty());
}

// 208 × 274 = 56992 = 111 × 512 + 160, so family 2 sends 112 blocks of 512 bytes. The tool sends
// 111 block requests (1..111) and one GetProgress, 112 in all. requests[110] therefore asks for
// block 111.
TEST_F(ImageTransfer, Family2ImageOf112BlocksEndsWith160Bytes) {
  SetModule(2, 208, 274);
  Await(0);
  for (std::uint32_t b = 0; b <= 111; ++b) ImageBlock(b, 111, b < 111 ? 512 : 160, static_cast<std::uint8_t>(b));
  EXPECT_EQ(main->StatusText(), "Receiving the image... Complete.");
  const auto requests = TakeSent();
  ASSERT_EQ(requests.size(), 112u);
  EXPECT_EQ(requests[110].param2, 111u);
  EXPECT_EQ(requests[111].command, kGetProgress);
  EXPECT_EQ(image().m_image[111 * 512], 111);
  EXPECT_EQ(image().m_image[56991], 111);
  EXPECT_EQ(image().m_image[56992], 0xFF);
  EXPECT_TRUE(host.boxes.empty());
}

// Each case feeds a block that reaches past the image or past the buffer. The transfer must end
// with an Error box, no request, m_bulkTransfer 0 and no timer. No byte of the block may be
// written.
TEST_F(ImageTransfer, ABlockThatDoesNotFitEndsTheTransfer) {
  const struct {
    const char* name;
    int width, height;
    std::uint32_t block, last;
    std::size_t bytes;
  } cases[] = {
      {"last block too long", 260, 300, 20, 20, 3720},   // 74400 + 3720 > 78000
      {"block past the image", 260, 300, 21, 30, 3720},  // starts at 78120
      {"largest image", 256, 320, 22, 22, 3720},         // 81840 + 3720 > 81920
      {"past the buffer", 400, 400, 32, 40, 3720},       // 119040 + 3720 > 120000
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetModule(3, c.width, c.height);
    main->m_bulkTransfer = 1;
    host.boxes.clear();
    // Whitening the buffer first lets the count of 0x11 bytes prove that no part of the refused
    // block was copied.
    std::fill(image().m_image.begin(), image().m_image.end(), std::uint8_t{0xFF});
    Await(c.block);
    ImageBlock(c.block, c.last, c.bytes, 0x11);
    EXPECT_TRUE(TakeSent().empty());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Error!!!");
    EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(main->StatusText(), "Error!!!");
    EXPECT_EQ(main->m_bulkTransfer, 0);
    EXPECT_FALSE(TimerArmed());
    EXPECT_EQ(std::count(image().m_image.begin(), image().m_image.end(), 0x11), 0) << "nothing written";
  }
}

TEST_F(ImageTransfer, RepliesNobodyAwaitsAreIgnored) {
  // An awaited value of 99 marks the case where nothing was requested. The other cases await block
  // 3 and receive block 2 or 4 instead. A reply for a block nobody awaits is dropped without a
  // box, a request or a copy, and an awaited block keeps its timer.
  const struct {
    const char* name;
    std::uint32_t awaited;  // 99: nothing asked for
    std::uint32_t block;
  } cases[] = {{"nothing asked for", 99, 0}, {"another block", 3, 2}, {"a later block", 3, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.awaited != 99) Await(c.awaited);
    ImageBlock(c.block, 20, 3720, 0x22);
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_EQ(image().m_image[c.block * 3720], 0xFF) << "not copied";
    EXPECT_EQ(TimerArmed(), c.awaited != 99) << "the awaited block keeps its time-out";
    // Clears the awaited block so the next case starts with nothing pending.
    main->PacketManager().AbandonBlockTransfer();
  }
}

// The small print is 208 × 274 = 56992 bytes. After it is opened, the buffer still has
// kImageBufferSize bytes. A later 256 × 320 capture of 81920 = 22 × 3720 + 80 bytes must therefore
// fit without an error.
TEST_F(ImageTransfer, OpeningASmallImageKeepsRoomForTheLargestCapture) {
  // A 208 x 274 print opened on the Main page, then a 256 x 320 module connects and captures.
  SetModule(2, 208, 274);
  constexpr std::size_t kSmall = 208 * 274;
  host.files.push_back({WriteFile(kSmall, ".raw")});
  image().EnableCommandButtons(true);
  image().UserClick(pages::kIdOpenImage);
  ASSERT_EQ(host.fileRequests.size(), 1u);
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(image().m_imageValid, 1);
  ASSERT_EQ(image().m_image.size(), pages::kImageBufferSize);
  // The file's byte 56991 is (56991 × 13 + 5) truncated to 8 bits, and it must land at the same
  // offset in the buffer.
  EXPECT_EQ(image().m_image[kSmall - 1], static_cast<std::uint8_t>((kSmall - 1) * 13 + 5)) << "the file's last byte";
  EXPECT_EQ(image().m_image[kSmall], 0xFF) << "nothing after the image";

  SetModule(3, 256, 320);
  main->m_bulkTransfer = 1;
  Await(0);
  // Blocks 0..21 carry 3720 bytes each and block 22 carries 80, ending at offset 81919.
  for (std::uint32_t b = 0; b <= 22; ++b) ImageBlock(b, 22, b < 22 ? 3720 : 80, static_cast<std::uint8_t>(b));
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(main->StatusText(), "Receiving the image... Complete.");
  EXPECT_EQ(image().m_image[21 * 3720], 21);
  EXPECT_EQ(image().m_image[81919], 22) << "the capture's last byte";
}

TEST_F(ImageTransfer, StopGivesTheRunningCaptureUp) {
  // Block 1 is asked twice: once after block 0 arrives and once more when its timer expires.
  // Capture End then clears the continuous flag and stops the timer. The late answers to both
  // requests are dropped, and a fresh Await(0) shows the next capture works normally.
  RunContinuously();
  Await(0);
  ImageBlock(0, 20, 3720, 1);
  ASSERT_EQ(SentOne().param2, 1u);
  loop.RunFor(packets::kImageBlockTimeoutMs);  // block 1 asked again
  ASSERT_EQ(SentOne().param2, 1u);
  image().UserClick(pages::kIdCaptureStart);  // Capture End
  EXPECT_EQ(main->m_continuousCapture, 0);
  EXPECT_FALSE(TimerArmed());
  ImageBlock(1, 20, 3720, 2);  // the answers to both requests come late
  ImageBlock(1, 20, 3720, 2);
  EXPECT_TRUE(TakeSent().empty()) << "the stopped transfer does not start again";
  EXPECT_EQ(image().m_image[3720], 0xFF) << "nothing copied";
  EXPECT_TRUE(host.boxes.empty());
  Await(0);  // the next capture is handled again
  ImageBlock(0, 20, 3720, 3);
  EXPECT_EQ(SentOne().param2, 1u);
}

TEST_F(ImageTransfer, CancelRequestEndsTheTransfer) {
  // A cancel request set while a block is awaited takes effect at the next block reply. Nothing is
  // sent, the flag is reset and a "Canceled!!!" information box appears. The block is not copied,
  // while m_bulkTransfer keeps 1.
  Await(0);
  main->PacketManager().SetCancelRequest(true);
  ImageBlock(0, 20, 3720, 1);
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_FALSE(main->PacketManager().CancelRequested());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Canceled!!!");
  EXPECT_EQ(host.boxes[0].icon, MessageIcon::Information) << "a cancel is not an error";
  EXPECT_EQ(main->StatusText(), "Canceled!!!");
  EXPECT_EQ(image().m_image[0], 0xFF);
  EXPECT_EQ(main->m_bulkTransfer, 1) << "the flag keeps its value after a failure";
}

TEST_F(ImageTransfer, ACaptureCountsItsBlocksInTheStatusRowAndItsCancelTellsTheModule) {
  using Shown = app::CQuorvelDlg::Transfer;
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    host.boxes.clear();
    host.modal = [](ui::Dialog& d) { d.UserClick(ui::kIdOk); };  // the finger prompt
    image().Ctl(pages::kIdCapture).SetEnabled(true);             // as a connection leaves it
    image().UserClick(pages::kIdCapture);
    EXPECT_EQ(SentOne().command, kGetImage);
    EXPECT_EQ(main->BusyTransfer(), Shown::Capture);
    EXPECT_EQ(main->StatusText(), "Waiting for a finger...");
    ImageBlock(0, 3, 3720, 1);
    EXPECT_EQ(main->Ctl(app::kIdBusyBar).RangeHigh(), 4);
    EXPECT_EQ(main->Ctl(app::kIdBusyBar).Position(), 1);
    EXPECT_EQ(SentOne().param2, 1u);
    if (cancel) {
      main->UserClick(app::kIdBusyCancel);
      EXPECT_EQ(SentOne().command, 0x17u) << "the module is told";
      ImageBlock(1, 3, 3720, 2);
      EXPECT_TRUE(TakeSent().empty()) << "no further block is asked for";
      EXPECT_EQ(main->StatusText(), "Canceled!!!");
    } else {
      // Blocks 1..3 move the bar to b + 1, reaching 4 with the last block. Each pass ends with the
      // busy row hidden and its transfer set to None.
      for (std::uint32_t b = 1; b <= 3; ++b) {
        ImageBlock(b, 3, 3720, 2);
        EXPECT_EQ(main->Ctl(app::kIdBusyBar).Position(), static_cast<int>(b) + 1);
        TakeSent();
      }
      EXPECT_EQ(main->StatusText(), "Receiving the image... Complete.");
    }
    EXPECT_EQ(main->BusyTransfer(), Shown::None);
    EXPECT_FALSE(main->Ctl(app::kIdBusyBar).Visible());
  }
}

TEST_F(ImageTransfer, AContinuousCaptureCountsItsImagesAndItsCancelIsCaptureEnd) {
  using Shown = app::CQuorvelDlg::Transfer;
  image().EnableCommandButtons(true);  // as a connection leaves them
  image().UserClick(pages::kIdCaptureStart);
  EXPECT_EQ(SentOne().command, kGetImage);
  EXPECT_EQ(main->BusyTransfer(), Shown::ContinuousCapture);
  EXPECT_EQ(main->Ctl(app::kIdBusyBar).RangeHigh(), 0) << "no total: a moving bar";
  EXPECT_EQ(main->StatusText(), "Continuous capture, image 1... Place your finger on the sensor.");
  for (std::uint32_t b = 0; b <= 3; ++b) {
    ImageBlock(b, 3, 3720, 2);
    TakeSent();
  }
  EXPECT_EQ(main->StatusText(), "Continuous capture, image 2... Place your finger on the sensor.");
  EXPECT_TRUE(main->Ctl(app::kIdBusyCancel).Visible());
  main->UserClick(app::kIdBusyCancel);
  EXPECT_EQ(main->m_continuousCapture, 0);
  EXPECT_EQ(image().Ctl(pages::kIdCaptureStart).Text(), "Capture Start");
  EXPECT_EQ(main->BusyTransfer(), Shown::None);
  EXPECT_EQ(main->StatusText(), "Continuous capture ended at image 2.");
  // A late block 0 reply for the abandoned image arrives after Cancel and must not start anything.
  ImageBlock(0, 3, 3720, 2);  // the abandoned image's answer
  EXPECT_TRUE(TakeSent().empty()) << "nothing is asked after Cancel";
}

TEST_F(ImageTransfer, CancelStopsTheTimeOutAndItsLateDuplicateIsIgnored) {
  // Cancel Work while block 1 is being retried sends a 0x17 request and stops the timer, so ten
  // more time-out periods send nothing. The first late block 1 reply shows "Canceled!!!" once. Its
  // duplicate is dropped without a second box, and nothing is copied at offset 3720.
  image().EnableCommandButtons(true);
  Await(0);
  ImageBlock(0, 20, 3720, 1);
  ASSERT_EQ(SentOne().param2, 1u);
  loop.RunFor(packets::kImageBlockTimeoutMs);
  ASSERT_EQ(SentOne().param2, 1u);
  image().UserClick(pages::kIdCancelWork);
  EXPECT_EQ(SentOne().command, 0x17u);
  EXPECT_FALSE(TimerArmed());
  loop.RunFor(10 * packets::kImageBlockTimeoutMs);
  EXPECT_TRUE(TakeSent().empty()) << "nothing is asked again after Cancel";
  ImageBlock(1, 20, 3720, 2);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Canceled!!!");
  ImageBlock(1, 20, 3720, 2);  // the duplicate
  EXPECT_TRUE(TakeSent().empty()) << "the canceled transfer does not go on";
  EXPECT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(image().m_image[3720], 0xFF);
}

// Save keeps only whole prints: a capture cancelled, stopped or given up leaves part of an
// image in the buffer, and Save refuses it until a whole image is held again (a capture
// that completes, or an image opened from a file). The blank image before any capture is
// saved as it always was.
TEST_F(ImageTransfer, SaveRefusesAPrintThatIsNotWhole) {
  // The finger prompt is ended with OK at once, so each capture click goes straight to the
  // request.
  host.modal = [](ui::Dialog& popup) { popup.EndDialog(ui::kIdOk); };  // "Place your finger..."
  image().EnableCommandButtons(true);
  // Saves to a fresh path each time and reports whether the file now exists, which is the only
  // sign that Save went ahead. Boxes are cleared so a refusal can be counted alone.
  const auto save = [&] {
    const std::string path = (std::filesystem::temp_directory_path() / ("quorvel-save-" + std::to_string(::getpid()) +
                                                                        "-" + std::to_string(files.size()) + ".raw"))
                                 .string();
    files.push_back(path);
    host.files = {{path}};
    host.boxes.clear();
    image().UserClick(pages::kIdSaveImage);
    return std::filesystem::exists(path);
  };
  const std::string refusal =
      "The last capture did not complete, so there is no whole image to save. Capture again or open an image.";
  // Before any capture, the untouched buffer counts as whole.
  EXPECT_TRUE(save()) << "nothing captured yet: the blank image is saved";

  // Each case starts a capture, delivers block 0, then ends it with `end`. `whole` says whether
  // Save should then write the file.
  struct Case {
    const char* name;
    std::function<void()> end;  // ends the capture after its first block arrived
    bool whole;
  };
  const Case cases[] = {
      {"all blocks",
       [&] {
         // Delivers the remaining blocks 1..20, completing the 78000 bytes.
         for (std::uint32_t b = 1; b <= 20; ++b) ImageBlock(b, 20, b < 20 ? 3720 : 3600, 9);
       },
       true},
      {"Cancel",
       [&] {
         image().UserClick(pages::kIdCancelWork);
         ImageBlock(1, 20, 3720, 9);
       },
       false},
      {"given up", [&] { loop.RunFor(10 * packets::kImageBlockTimeoutMs); }, false},
      {"Capture End", [&] { image().UserClick(pages::kIdCaptureStart); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The Capture End case starts with Capture Start, so the click in its `end` toggles the same
    // button back and ends the run. The other cases use the single Capture button.
    if (std::string_view(c.name) == "Capture End")
      image().UserClick(pages::kIdCaptureStart);  // Capture Start
    else
      image().UserClick(pages::kIdCapture);
    ImageBlock(0, 20, 3720, 7);
    c.end();
    // Discards the requests the capture sent, so later checks see only what follows.
    TakeSent();
    EXPECT_EQ(save(), c.whole);
    // A refused Save shows the refusal both in one box and in the status row.
    if (!c.whole) {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text, refusal);
      EXPECT_EQ(main->StatusText(), refusal);
    }
  }
  // An image from a file is whole again.
  const std::string raw = WriteFile(260 * 300, ".raw");
  host.files = {{raw}};
  image().UserClick(pages::kIdOpenImage);
  EXPECT_TRUE(save());
}

TEST_F(ImageTransfer, FailedCapturesInAndOutsideContinuousCapture) {
  // A failed capture reply carries its result in Param1. Result 7 (time-out) during continuous
  // capture adds one to the failed count, shows the finger prompt in the status row and starts the
  // next capture with GetImage(0). The same result outside continuous capture, and results 13 and
  // 3, end with a box and no request. Only 13 uses the information icon.
  const struct {
    const char* name;
    std::uint32_t result;
    int continuous;
    const char* box;
    const char* status;
    int failed;
    bool nextCapture;
  } cases[] = {
      {"timeout, continuous", 7, 1, "Capture Time Out!!!", "Place your finger on the sensor.", 1, true},
      {"timeout, single", 7, 0, "Capture Time Out!!!", "Capture Time Out!!!", 0, false},
      {"canceled", 13, 0, "Canceled!!!", "Canceled!!!", 0, false},
      {"other result, continuous", 3, 1, "Not Master Mode!!!", "Not Master Mode!!!", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    main->m_continuousCapture = c.continuous;
    // The failed count and boxes are reset and any left-over awaited block is cleared, so each
    // case starts alike.
    image().m_failed = 0;
    host.boxes.clear();
    main->PacketManager().AbandonBlockTransfer();
    Await(0);
    Receive(kGetImage, c.result, 0);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.box);
    EXPECT_EQ(host.boxes[0].icon, c.result == 13 ? MessageIcon::Information : MessageIcon::Error);
    EXPECT_EQ(main->StatusText(), c.status);
    EXPECT_EQ(image().m_failed, c.failed);
    const auto requests = TakeSent();
    if (c.nextCapture) {
      // The failed count's control is expected to read the new count, which the test ties to the
      // next capture starting.
      EXPECT_EQ(image().Ctl(pages::kIdFailedCount).Text(), std::to_string(c.failed)) << "shown by the next capture";
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].command, kGetImage);
      EXPECT_EQ(requests[0].param2, 0u);
    } else {
      EXPECT_TRUE(requests.empty());
    }
  }
}

TEST_F(ImageTransfer, ContinuousCaptureCountsAndStartsTheNextImage) {
  // With last index 0, the single 3000-byte block is also the last one, so each reply completes an
  // image. In continuous capture, each completed image raises m_succeeded and its control. It
  // whitens the first 78000 bytes back to 0xFF and asks for the next image with an unguarded
  // GetImage(0), keeping m_bulkTransfer at 1.
  main->m_continuousCapture = 1;
  Await(0);
  for (int run = 1; run <= 2; ++run) {
    // Last index 0: the only block is the last one; no percentage is computed.
    ImageBlock(0, 0, 3000, 0x20);
    EXPECT_EQ(image().m_succeeded, run);
    EXPECT_EQ(image().Ctl(pages::kIdSucceededCount).Text(), std::to_string(run));
    EXPECT_EQ(std::count(image().m_image.begin(), image().m_image.begin() + 78000, 0xFF), 78000) << "white again";
    const PacketView next = SentOne();
    EXPECT_EQ(next.command, kGetImage);
    EXPECT_EQ(next.param2, 0u);
    EXPECT_FALSE(TimerArmed()) << "block 0 waits for the finger";
    EXPECT_EQ(main->StatusText(), "Place your finger on the sensor.");
    EXPECT_EQ(main->m_bulkTransfer, 1);
  }
  EXPECT_TRUE(host.boxes.empty());
}

// ---------------------------------------------------------------------------------------
// Retransmission of image blocks

TEST_F(ImageTransfer, TenTimeOutsOfABlockGiveTheCaptureUp) {
  // Each of the first nine expiries resends block 1 and raises RetryCount to the expiry number.
  // The tenth expiry sends nothing, stops the timer, resets the count and shows the
  // communication-error box in the status row too. It also clears m_bulkTransfer, the continuous
  // flag and the awaited block. In the continuous pass, the Capture Start text and the enabled
  // Capture button show the page is back to idle.
  for (int continuous : {0, 1}) {
    SCOPED_TRACE(continuous ? "continuous" : "single");
    if (continuous) RunContinuously();
    // The first pass left m_bulkTransfer at 0 when it gave up, so it is set again for the second.
    main->m_bulkTransfer = 1;
    host.boxes.clear();
    Await(0);
    ImageBlock(0, 20, 3720, 1);
    ASSERT_EQ(SentOne().param2, 1u);
    for (std::uint32_t expiry = 1; expiry <= 9; ++expiry) {
      loop.RunFor(packets::kImageBlockTimeoutMs);
      const PacketView again = SentOne();
      EXPECT_EQ(again.command, kGetImage);
      EXPECT_EQ(again.param2, 1u) << "expiry " << expiry;
      EXPECT_EQ(main->PacketManager().RetryCount(), expiry);
    }
    loop.RunFor(packets::kImageBlockTimeoutMs);
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_FALSE(TimerArmed());
    EXPECT_EQ(main->PacketManager().RetryCount(), 0u);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Capture2: Image Receiving Error!!! (COMMUNICATION ERROR)");
    EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(main->StatusText(), host.boxes[0].text);
    EXPECT_EQ(main->m_bulkTransfer, 0);
    // The run is over: the page reads as after "Capture End", and a late answer is not taken.
    EXPECT_EQ(main->m_continuousCapture, 0);
    EXPECT_FALSE(main->PacketManager().BlockReplyAwaited());
    if (continuous) {
      EXPECT_EQ(image().Ctl(pages::kIdCaptureStart).Text(), "Capture Start");
      EXPECT_TRUE(image().Ctl(pages::kIdCapture).Enabled());
    }
  }
}

TEST_F(ImageTransfer, AReplyBetweenTimeOutsStartsTheCountAgain) {
  // Five expiries leave RetryCount at 5. The block 1 reply resets it to 0 and arms a fresh count
  // for block 2. Nine more expiries then resend nine times without giving up, because giving up
  // takes ten in a row.
  Await(0);
  ImageBlock(0, 20, 3720, 1);
  TakeSent();
  for (int i = 0; i < 5; ++i) loop.RunFor(packets::kImageBlockTimeoutMs);
  EXPECT_EQ(main->PacketManager().RetryCount(), 5u);
  ImageBlock(1, 20, 3720, 2);
  EXPECT_EQ(main->PacketManager().RetryCount(), 0u);
  TakeSent();
  for (int i = 0; i < 9; ++i) loop.RunFor(packets::kImageBlockTimeoutMs);
  EXPECT_EQ(TakeSent().size(), 9u);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(ImageTransfer, OtherRepliesLeaveTheBlockTimeOutRunning) {
  // A status reply arrives 1000 ms before block 1's deadline. It neither restarts nor stops the
  // block timer, so the retry goes out after the remaining 1000 ms, at the original deadline.
  Await(0);
  ImageBlock(0, 20, 3720, 1);
  TakeSent();
  loop.RunFor(packets::kImageBlockTimeoutMs - 1000);
  Receive(kGetStatus, 1, 1);  // the user asked for the status meanwhile
  EXPECT_TRUE(TimerArmed());
  loop.RunFor(1000);
  EXPECT_EQ(SentOne().param2, 1u) << "block 1 asked again on time";
}

TEST_F(ImageTransfer, ALateReplyOvertakenByItsRetryIsDropped) {
  // The late answer to the first block 1 request is accepted and moves the transfer to block 2.
  // The answer to the retry is then a reply for a block no longer awaited. It is dropped, block
  // 2's timer keeps running and offset 3720 keeps 2, not 9. The status still shows 5 percent: 1 ×
  // 100 / 20.
  Await(0);
  ImageBlock(0, 20, 3720, 1);
  TakeSent();
  loop.RunFor(packets::kImageBlockTimeoutMs);  // block 1 asked again
  ASSERT_EQ(SentOne().param2, 1u);
  ImageBlock(1, 20, 3720, 2);  // the late answer to the first request
  EXPECT_EQ(SentOne().param2, 2u);
  ImageBlock(1, 20, 3720, 9);  // the answer to the retry
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_TRUE(TimerArmed()) << "block 2 is still awaited";
  EXPECT_EQ(image().m_image[3720], 2) << "not copied again";
  EXPECT_EQ(main->StatusText(), "Receiving the image data... (5 %)");
}

TEST_F(ImageTransfer, ALateDuplicateOfTheLastBlockEndsNothingTwice) {
  // Awaiting block 20, the last block, then letting it expire once leaves two requests for the
  // same block. The first reply ends the image: GetProgress for a single capture, or GetImage(0)
  // for the next image in continuous capture. The second reply must do nothing, so m_succeeded
  // ends at 0 or 1 and equals `continuous`.
  for (int continuous : {0, 1}) {
    SCOPED_TRACE(continuous ? "continuous" : "single");
    main->m_continuousCapture = continuous;
    image().m_succeeded = 0;
    Await(20);
    loop.RunFor(packets::kImageBlockTimeoutMs);  // the last block asked again
    ASSERT_EQ(SentOne().param2, 20u);
    ImageBlock(20, 20, 3600, 7);
    const PacketView after = SentOne();  // GetProgress, or the next capture
    EXPECT_EQ(after.command, continuous ? kGetImage : kGetProgress);
    ImageBlock(20, 20, 3600, 7);  // the answer to the retry
    EXPECT_TRUE(TakeSent().empty()) << "no second GetProgress or GetImage(0)";
    EXPECT_EQ(image().m_succeeded, continuous);
    EXPECT_TRUE(host.boxes.empty());
    // Clears the awaited block so the second pass starts clean.
    main->PacketManager().AbandonBlockTransfer();
  }
}

TEST_F(ImageTransfer, ACorruptedRequestReportIsShownAndTheBlockAskedAgain) {
  // A GetImage frame encoded with error code 2 reports a corrupted request. The tool shows the
  // checksum box and resends block 1 with the timer armed. The next good block 1 reply then goes
  // on to block 2 as usual.
  Await(0);
  ImageBlock(0, 20, 3720, 1);
  TakeSent();
  testsupport::FrameSpec corrupted;
  corrupted.command = kGetImage;
  corrupted.errorCode = 2;
  Receive(testsupport::EncodeFrame(corrupted));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Checksum error occurred!!!");
  const PacketView again = SentOne();
  EXPECT_EQ(again.command, kGetImage);
  EXPECT_EQ(again.param2, 1u);
  EXPECT_TRUE(TimerArmed());
  ImageBlock(1, 20, 3720, 2);
  EXPECT_EQ(SentOne().param2, 2u);
}

// ---------------------------------------------------------------------------------------
// Firmware upgrade

class FirmwareUpgrade : public SystemManagement {
 protected:
  // Starts an upgrade of a `size`-byte file and takes block 0.
  std::string Start(std::size_t size) {
    const std::string path = WriteFile(size);
    EXPECT_TRUE(sm().StartFirmwareUpgrade(path));
    const PacketView block0 = SentOne();
    EXPECT_EQ(block0.command, kFirmwareBlock);
    EXPECT_EQ(block0.param2 >> 8, 0u);
    return path;
  }
  // The packet manager's last block number is put in the low byte, as the module would echo it.
  // For example, block 1 of a 3-block upgrade gives 0x0102. Result 1 is the success
  // acknowledgement.
  void Ack(std::uint32_t block, std::uint32_t result = 1) {
    Receive(kFirmwareBlock, result, block << 8 | main->PacketManager().LastBlockNumber());
  }
};

TEST_F(FirmwareUpgrade, ThreeBlocksFromStartToComplete) {
  // 7000 bytes split into 3072-byte blocks give 3 blocks (0, 1, 2), the last holding 856 bytes, so
  // the popup bar runs from 0 to 3 in steps of 1. The popup disables the main window while it is
  // up. The busy row counts blocks and hides Cancel.
  const std::string path = Start(7000);
  EXPECT_EQ(basic().m_firmwarePath, path);
  EXPECT_EQ(main->m_bulkTransfer, 1);
  ASSERT_TRUE(popup().HasWindow());
  EXPECT_FALSE(main->Enabled()) << "the popup holds its owner";
  EXPECT_EQ(popup().m_bar.Lower(), 0);
  EXPECT_EQ(popup().m_bar.Upper(), 3);
  EXPECT_EQ(popup().m_bar.Step(), 1);
  EXPECT_EQ(popup().m_bar.Pos(), 0);
  EXPECT_TRUE(TimerArmed());

  // The status row counts the blocks and offers no Cancel.
  EXPECT_EQ(main->BusyTransfer(), app::CQuorvelDlg::Transfer::Firmware);
  EXPECT_FALSE(main->Ctl(app::kIdBusyCancel).Visible());
  EXPECT_EQ(main->StatusText(),
            "Firmware block 0 of 3. It cannot be stopped: the module would be left without firmware");

  // The block 0 acknowledgement sends block 1 as 0x0102. Its dataSize of 3076, with data[4] equal
  // to file byte 3072, shows 3072 file bytes starting at offset 3072 after a 4-byte prefix. The
  // bar and the busy row move to 1.
  Ack(0);
  PacketView block = SentOne();
  EXPECT_EQ(block.param2, 0x0102u);
  EXPECT_EQ(main->Ctl(app::kIdBusyBar).Position(), 1);
  EXPECT_EQ(block.dataSize, 3076u);
  EXPECT_EQ(block.data[4], static_cast<std::uint8_t>(3072 * 13 + 5));
  EXPECT_EQ(popup().m_bar.Pos(), 1);
  EXPECT_EQ(popup().m_text, "Warning! Do not stop this process!");
  EXPECT_TRUE(host.boxes.empty());

  // The block 1 acknowledgement sends block 2 as 0x0202. The popup text changes, and its Cancel
  // button is disabled.
  Ack(1);
  block = SentOne();
  EXPECT_EQ(block.param2, 0x0202u);
  EXPECT_EQ(popup().m_bar.Pos(), 2);
  EXPECT_EQ(popup().m_text, "Caution! Firmware Updating now!!");
  EXPECT_FALSE(popup().Ctl(ui::kIdCancel).Enabled());
  EXPECT_TRUE(host.boxes.empty());

  // The acknowledgement of the last block sends nothing more. It closes the popup, re-enables the
  // main window, shows the completion box and status, and clears the bulk flag, the timer and the
  // busy row.
  Ack(2);
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_FALSE(popup().HasWindow());
  EXPECT_TRUE(main->Enabled());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Firmware Update complete!!");
  EXPECT_EQ(host.boxes[0].icon, MessageIcon::Information);
  EXPECT_EQ(main->StatusText(), "Firmware Update complete!!");
  EXPECT_EQ(main->m_bulkTransfer, 0);
  EXPECT_FALSE(TimerArmed());
  EXPECT_EQ(main->BusyTransfer(), app::CQuorvelDlg::Transfer::None);

  // A second acknowledgement after completion finds no upgrade and shows nothing.
  Ack(2);  // a stray answer after the end
  EXPECT_EQ(host.boxes.size(), 1u);
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(FirmwareUpgrade, Result2SendsTheSameBlockWithoutMovingTheBar) {
  // Result 2 for block 1 sends block 1 again with the same Param2 and data. The popup bar stays at
  // 1.
  Start(7000);
  Ack(0);
  const PacketView first = SentOne();
  Ack(1, 2);
  const PacketView again = SentOne();
  EXPECT_EQ(again.param2, first.param2);
  EXPECT_EQ(again.data, first.data);
  EXPECT_EQ(popup().m_bar.Pos(), 1);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(FirmwareUpgrade, ClosedPopupAsksWhetherToQuit) {
  // Closing the popup does not stop the upgrade at once. The next acknowledgement asks a Yes/No
  // warning question, answered from host.answers, which is filled before Ack. No resends block 2
  // with the popup reopened at position 2 of 3. Yes ends the upgrade, after which a further
  // acknowledgement finds nothing awaited.
  const struct {
    MessageResult answer;
    bool goesOn;
  } cases[] = {{MessageResult::Yes, false}, {MessageResult::No, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.goesOn ? "No" : "Yes");
    host.boxes.clear();
    Start(7000);
    Ack(0);
    TakeSent();
    popup().UserClick(ui::kIdCancel);
    ASSERT_FALSE(popup().HasWindow());
    host.answers.push_back(c.answer);
    Ack(1);
    ASSERT_GE(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text,
              "Do you really want to quit update process?\nThis command would cause a illegal operation.");
    EXPECT_EQ(host.boxes[0].icon, MessageIcon::Warning);
    EXPECT_EQ(host.boxes[0].buttons, MessageButtons::YesNo);
    const auto requests = TakeSent();
    if (c.goesOn) {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].param2, 0x0202u);
      ASSERT_TRUE(popup().HasWindow());
      EXPECT_EQ(popup().m_bar.Upper(), 3) << "the bar resumes where it was";
      EXPECT_EQ(popup().m_bar.Pos(), 2);
      EXPECT_EQ(popup().m_text, "Caution! Firmware Updating now!!");
      EXPECT_EQ(main->m_bulkTransfer, 1);
      Ack(2);
      EXPECT_EQ(main->StatusText(), "Firmware Update complete!!");
    } else {
      EXPECT_TRUE(requests.empty());
      EXPECT_FALSE(popup().HasWindow());
      EXPECT_EQ(main->m_bulkTransfer, 0);
      EXPECT_EQ(host.boxes.size(), 1u);
      Ack(2);  // nothing is awaited any more
      EXPECT_EQ(host.boxes.size(), 1u);
      EXPECT_TRUE(TakeSent().empty());
    }
  }
}

TEST_F(FirmwareUpgrade, FailureResultsEndTheUpgrade) {
  // Results 9, 13 and 5 all end the upgrade: nothing is sent, the popup closes and m_bulkTransfer
  // is 0. Results 9 and 13 show a box, with the information icon only for 13. Result 5 ends
  // without any box.
  const struct {
    std::uint32_t result;
    const char* box;  // empty: ends without a message
  } cases[] = {{9, "Invalid Parameter!!!"}, {13, "Canceled!!!"}, {5, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    host.boxes.clear();
    Start(7000);
    Ack(0, c.result);
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_FALSE(popup().HasWindow());
    EXPECT_EQ(main->m_bulkTransfer, 0);
    if (std::string(c.box).empty()) {
      EXPECT_TRUE(host.boxes.empty());
    } else {
      ASSERT_EQ(host.boxes.size(), 1u);
      EXPECT_EQ(host.boxes[0].text, c.box);
      EXPECT_EQ(host.boxes[0].icon, c.result == 13 ? MessageIcon::Information : MessageIcon::Error);
      EXPECT_EQ(main->StatusText(), c.box);
    }
  }
}

TEST_F(FirmwareUpgrade, FilesThatCannotBeSentAreRefusedBeforeAnythingIsSent) {
  // Each file is refused before block 0 goes out, with an error box and the same text in the
  // status row. 786433 = 256 × 3072 + 1 would need 257 blocks. For the missing file, the message
  // ends with the path.
  const struct {
    const char* name;
    std::size_t size;  // SIZE_MAX: no file
    std::string box;
  } cases[] = {
      {"empty", 0, "The firmware file is empty!!"},
      {"over 256 blocks", 786433, "The firmware file is too large!! (at most 786432 bytes)"},
      {"missing", SIZE_MAX, "Cannot read the firmware file: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.boxes.clear();
    // SIZE_MAX marks the missing-file case, which uses a path that does not exist instead of
    // writing a file.
    const std::string path = c.size == SIZE_MAX ? "/nonexistent/quorvel.bin" : WriteFile(c.size);
    EXPECT_FALSE(sm().StartFirmwareUpgrade(path));
    ASSERT_EQ(host.boxes.size(), 1u);
    const std::string expected = c.size == SIZE_MAX ? c.box + path : c.box;
    EXPECT_EQ(host.boxes[0].text, expected);
    EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(main->StatusText(), expected);
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_FALSE(popup().HasWindow());
    EXPECT_EQ(main->m_bulkTransfer, 0);
  }
}

TEST_F(FirmwareUpgrade, LargestFileFillsTheLastBlockNumber) {
  // 786432 = 256 × 3072 bytes gives 256 blocks. The last block number, 255, still fits the low
  // byte of Param2, and the bar's upper bound is 256.
  Start(786432);
  EXPECT_EQ(main->PacketManager().LastBlockNumber(), 255u);
  EXPECT_EQ(popup().m_bar.Upper(), 256);
}

TEST_F(FirmwareUpgrade, ABlockThatCannotBeReadStopsTheUpgrade) {
  // After block 0 went out, the file is either deleted or cut to 100 bytes, so block 1 at offset
  // 3072 cannot be read when block 0 is acknowledged. The upgrade ends with the read-error box and
  // status. The popup closes, the main window is enabled again, and the flag and timer are
  // cleared. A late acknowledgement finds no upgrade.
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "the file went away" : "the file shrank");
    host.boxes.clear();
    const std::string path = Start(7000);
    if (removed)
      std::filesystem::remove(path);
    else
      std::filesystem::resize_file(path, 100);
    Ack(0);
    EXPECT_TRUE(TakeSent().empty());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Upgrade process was canceled! (FIRMWARE FILE READ ERROR)");
    EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(main->StatusText(), host.boxes[0].text);
    EXPECT_FALSE(popup().HasWindow());
    EXPECT_TRUE(main->Enabled());
    EXPECT_EQ(main->m_bulkTransfer, 0);
    EXPECT_FALSE(TimerArmed());
    Ack(1);  // a late acknowledgement finds no upgrade
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(host.boxes.size(), 1u);
  }
}

TEST_F(FirmwareUpgrade, TheButtonAsksFirstNamingFileSizeAndCurrentVersion) {
  // The current firmware version 0x150 is expected to appear as "1.50" in the question. The file
  // dialog's answer is queued before each click, because each click asks for a file again. No
  // sends nothing and reports that the update was not started. Yes sends block 0.
  main->m_firmwareVersion = 0x150;
  const std::string path = WriteFile(7000);
  for (const ui::MessageResult answer : {ui::MessageResult::No, ui::MessageResult::Yes}) {
    host.boxes.clear();
    host.answers = {answer};
    host.files.push_back({path});
    basic().UserClick(pages::kIdFirmwareUpdate);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, "Flash the firmware file " + path +
                                      " (7000 bytes) to the module?\nIts firmware now: 1.50. Once the blocks flow the "
                                      "update cannot be stopped.");
    EXPECT_EQ(host.boxes[0].icon, ui::MessageIcon::Question);
    EXPECT_EQ(host.boxes[0].buttons, ui::MessageButtons::YesNoDefaultNo);
    if (answer == ui::MessageResult::No) {
      EXPECT_TRUE(TakeSent().empty()) << "No leaves the module as it is";
      EXPECT_EQ(main->StatusText(), "Firmware update not started.");
    } else {
      EXPECT_EQ(SentOne().command, kFirmwareBlock);
    }
  }
}

TEST_F(FirmwareUpgrade, TenTimeOutsOfABlockGiveTheUpgradeUp) {
  // Nine expiries of the firmware block timer each resend block 0 (Param2 0x0002: block 0, last
  // 2). The tenth gives up: nothing is sent, the timer stops, the communication-error box is shown
  // and the popup and bulk flag are cleared.
  Start(7000);
  for (std::uint32_t expiry = 1; expiry <= 9; ++expiry) {
    loop.RunFor(packets::kFirmwareBlockTimeoutMs);
    EXPECT_EQ(SentOne().param2, 0x0002u) << "expiry " << expiry;
  }
  loop.RunFor(packets::kFirmwareBlockTimeoutMs);
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_FALSE(TimerArmed());
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Upgrade process was canceled! (COMMUNICATION ERROR)");
  EXPECT_EQ(host.boxes[0].icon, MessageIcon::Error);
  EXPECT_EQ(main->StatusText(), host.boxes[0].text);
  EXPECT_FALSE(popup().HasWindow());
  EXPECT_EQ(main->m_bulkTransfer, 0);
}

TEST_F(FirmwareUpgrade, ALateAcknowledgementOvertakenByItsRetryIsDropped) {
  // The late acknowledgement of the first block 0 is accepted and sends block 1. The
  // acknowledgement of the retry then names a block no longer awaited, so it is dropped. Block 1's
  // timer keeps running and the bar stays at 1, and the following block 1 acknowledgement sends
  // block 2 normally.
  Start(7000);
  loop.RunFor(packets::kFirmwareBlockTimeoutMs);  // block 0 sent again
  ASSERT_EQ(SentOne().param2, 0x0002u);
  Ack(0);  // the late answer to the first block 0
  EXPECT_EQ(SentOne().param2, 0x0102u);
  Ack(0);  // the answer to the retry
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_TRUE(TimerArmed()) << "block 1 is still awaited";
  EXPECT_EQ(popup().m_bar.Pos(), 1);
  Ack(1);
  EXPECT_EQ(SentOne().param2, 0x0202u);
}

TEST_F(FirmwareUpgrade, CorruptedBlockReportIsResentAndGuarded) {
  // A firmware frame with error code 2 resends block 0 with the same Param2 and rearms its timer.
  Start(7000);
  testsupport::FrameSpec corrupted;
  corrupted.command = kFirmwareBlock;
  corrupted.errorCode = 2;
  Receive(testsupport::EncodeFrame(corrupted));
  EXPECT_EQ(SentOne().param2, 0x0002u);
  EXPECT_TRUE(TimerArmed());
}

// ---------------------------------------------------------------------------------------
// GetProgress: quality and the registration and modification steps

TEST_F(SystemManagement, QualityOnlyPurposesSendNothingMore) {
  // Purposes 2 to 6 only report the quality. Param2 of the successful reply is the quality, shown
  // in the status row and kept. The bulk flag is cleared and nothing further is sent.
  for (int purpose : {2, 3, 4, 5, 6}) {
    sm().SetProgressPurpose(purpose);
    main->m_bulkTransfer = 1;
    Receive(kGetProgress, 1, static_cast<std::uint32_t>(40 + purpose));
    EXPECT_EQ(main->StatusText(), "Image Quality = " + std::to_string(40 + purpose));
    EXPECT_EQ(sm().LastImageQuality(), 40 + purpose);
    EXPECT_EQ(main->m_bulkTransfer, 0);
  }
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(SystemManagement, FailedQualityCheckStopsTheConversation) {
  // Result 2 for a registration purpose only sets the status to "Quality Check Failed!!!". No box
  // is shown and nothing is sent, and both the registration step and the bulk flag keep their
  // values.
  sm().SetProgressPurpose(services::kPurposeRegistration);
  basic().m_registrationStep = 1;
  main->m_bulkTransfer = 1;
  Receive(kGetProgress, 2, 50);
  EXPECT_EQ(main->StatusText(), "Quality Check Failed!!!");
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(main->m_bulkTransfer, 1);
  EXPECT_EQ(basic().m_registrationStep, 1);
}

// One row of the single-registration table. The row gives the module's template count, the step
// before the quality reply, the Different Finger checkbox, the answer to any box, the expected box
// text, the step afterwards and the expected RegisterUser Param2.
struct StepCase {
  const char* name;
  std::uint32_t templateCount;
  int step;
  bool differentFinger;
  MessageResult answer;
  const char* box;  // empty: no box
  int stepAfter;
  int code;  // RegisterUser Param2; -1: nothing sent
};

// Value-parameterized fixture, so each table row runs as its own named test.
class SingleRegistration : public SystemManagement, public ::testing::WithParamInterface<StepCase> {};

TEST_P(SingleRegistration, StepTable) {
  // The authority choice is set to 1 before each row. Every request the table expects carries
  // Param1 1 and no data.
  const StepCase& c = GetParam();
  main->m_templateCount = c.templateCount;
  basic().m_registrationStep = c.step;
  basic().m_authorityChoice = 1;
  basic().Ctl(pages::kIdDifferentFinger).SetChecked(c.differentFinger);
  sm().SetProgressPurpose(services::kPurposeRegistration);
  host.answers.push_back(c.answer);
  // A successful quality reply of 60 drives the registration step.
  Receive(kGetProgress, 1, 60);
  if (std::string(c.box).empty()) {
    EXPECT_TRUE(host.boxes.empty());
  } else {
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.box);
    EXPECT_EQ(host.boxes[0].icon, MessageIcon::Information);
  }
  EXPECT_EQ(basic().m_registrationStep, c.stepAfter);
  const auto requests = TakeSent();
  if (c.code < 0) {
    EXPECT_TRUE(requests.empty());
    return;
  }
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, kRegisterUser);
  EXPECT_EQ(requests[0].param1, 1u);
  EXPECT_EQ(requests[0].param2, static_cast<std::uint32_t>(c.code));
  EXPECT_EQ(requests[0].dataSize, 0u);
}

// Lets gtest print a row by its name instead of its raw bytes.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kLift = "Lift your fingertip!";
constexpr const char* kSecond = "Second finger register!";

// With two templates, step 1 shows the lift box and sends code 1, or code 2 with Different Finger
// checked, staying on step 1; step 2 sends nothing. With four templates, step 1 moves to step 2
// with code 1 or 2. Step 2 shows the second-finger box, sends 3 and moves to step 3, and step 3
// sends 4 or 5 and moves to step 4. Step 4 and step 100 send nothing. Closing the step 2 box with
// Cancel sends nothing and keeps step 2.
INSTANTIATE_TEST_SUITE_P(
    Table, SingleRegistration,
    ::testing::Values(StepCase{"Two_Step1", 2, 1, false, MessageResult::Ok, kLift, 1, 1},
                      StepCase{"Two_Step1_DifferentFinger", 2, 1, true, MessageResult::Ok, kLift, 1, 2},
                      StepCase{"Two_Step2", 2, 2, false, MessageResult::Ok, "", 2, -1},
                      StepCase{"Four_Step1", 4, 1, false, MessageResult::Ok, kLift, 2, 1},
                      StepCase{"Four_Step1_DifferentFinger", 4, 1, true, MessageResult::Ok, kLift, 2, 2},
                      StepCase{"Four_Step2", 4, 2, true, MessageResult::Ok, kSecond, 3, 3},
                      StepCase{"Four_Step3", 4, 3, false, MessageResult::Ok, kLift, 4, 4},
                      StepCase{"Four_Step3_DifferentFinger", 4, 3, true, MessageResult::Ok, kLift, 4, 5},
                      StepCase{"Four_Step4", 4, 4, false, MessageResult::Ok, "", 4, -1},
                      StepCase{"Four_AfterFailedScan", 4, 100, false, MessageResult::Ok, "", 100, -1},
                      StepCase{"Four_Step2_BoxClosed", 4, 2, false, MessageResult::Cancel, kSecond, 2, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemManagement, ModificationFromTheSensorTable) {
  // A successful modification reply moves the code by type. Code 32 with type 7 becomes 33 and
  // with type 8 becomes 34; code 35 with type 9 becomes 36 and with type 10 becomes 37. Each of
  // these shows the lift box, then sends ModifyUser with the new code as Param1 and Param2 0.
  // Cancelling the box keeps 32 and sends nothing, and code 33 shows no box and sends nothing.
  const struct {
    int code, type;
    MessageResult answer;
    bool box;
    int codeAfter;  // also the Param1 sent; unchanged when nothing is sent
    bool sends;
  } cases[] = {
      {32, 7, MessageResult::Ok, true, 33, true},      {32, 8, MessageResult::Ok, true, 34, true},
      {35, 9, MessageResult::Ok, true, 36, true},      {35, 10, MessageResult::Ok, true, 37, true},
      {32, 7, MessageResult::Cancel, true, 32, false}, {33, 7, MessageResult::Ok, false, 33, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " type " << c.type);
    host.boxes.clear();
    host.answers = {c.answer};
    basic().m_modificationCode = c.code;
    basic().m_modificationType = c.type;
    basic().m_modificationId = "U42";
    sm().SetProgressPurpose(services::kPurposeModification);
    Receive(kGetProgress, 1, 70);
    EXPECT_EQ(host.boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(host.boxes[0].text, kLift);
    }
    EXPECT_EQ(basic().m_modificationCode, c.codeAfter);
    const auto requests = TakeSent();
    if (!c.sends) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, kModifyUser);
    EXPECT_EQ(requests[0].param1, static_cast<std::uint32_t>(c.codeAfter));
    EXPECT_EQ(requests[0].param2, 0u);
    // The data is the ID field alone: "U42" padded with zeros to 11 bytes.
    EXPECT_EQ(requests[0].data, (Bytes{'U', '4', '2', 0, 0, 0, 0, 0, 0, 0, 0})) << "the ID field alone";
  }
}

TEST_F(SystemManagement, SeveralFingerRegistrationTable) {
  // Param2 of RegisterFingers is the finger index × 16 plus a code. For example, step 1 at finger
  // 3 sends 3 × 16 + 2 = 50 after the lift box and moves to step 2. At step 2, No sends 4, keeps
  // step 2 and resets the finger to 0, while Yes moves to finger 4, sends 4 × 16 = 64 and goes
  // back to step 1. At finger 9, Yes brings the maximum-count box instead: OK sends 4 and resets
  // the finger, Cancel sends nothing and keeps finger 9. Step 3 does nothing.
  const struct {
    const char* name;
    int step, finger;
    std::vector<MessageResult> answers;
    std::vector<std::string> boxes;
    int param2;  // -1: nothing sent
    int stepAfter, fingerAfter;
  } cases[] = {
      {"first scan lifted", 1, 3, {MessageResult::Ok}, {kLift}, 3 * 16 + 2, 2, 3},
      {"lift box closed", 1, 3, {MessageResult::Cancel}, {kLift}, -1, 1, 3},
      {"no more fingers", 2, 3, {MessageResult::No}, {"Would you like register more finger?"}, 4, 2, 0},
      {"next finger", 2, 3, {MessageResult::Yes}, {"Would you like register more finger?"}, 4 * 16, 1, 4},
      {"eleventh finger",
       2,
       9,
       {MessageResult::Yes, MessageResult::Ok},
       {"Would you like register more finger?",
        "Maximum fingerprint count exceeded!!\nEntered fingerprints will be saved automatically."},
       4,
       2,
       0},
      {"eleventh finger, box closed",
       2,
       9,
       {MessageResult::Yes, MessageResult::Cancel},
       {"Would you like register more finger?",
        "Maximum fingerprint count exceeded!!\nEntered fingerprints will be saved automatically."},
       -1,
       2,
       9},
      {"other step", 3, 3, {}, {}, -1, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.boxes.clear();
    // Answers are queued in box order, so a row with two boxes answers both.
    host.answers.assign(c.answers.begin(), c.answers.end());
    basic().m_registrationStep = c.step;
    basic().m_fingerIndex = c.finger;
    basic().m_authorityChoice = 1;
    sm().SetProgressPurpose(services::kPurposeFingerRegistration);
    Receive(kGetProgress, 1, 65);
    EXPECT_EQ(BoxTexts(), c.boxes);
    // The step 2 question about more fingers offers Yes and No.
    if (!host.boxes.empty() && c.step == 2) {
      EXPECT_EQ(host.boxes[0].buttons, MessageButtons::YesNo);
    }
    EXPECT_EQ(basic().m_registrationStep, c.stepAfter);
    EXPECT_EQ(basic().m_fingerIndex, c.fingerAfter);
    const auto requests = TakeSent();
    if (c.param2 < 0) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    // Every request expected here has Param1 1, matching the authority choice set above, and
    // carries no data.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, kRegisterFingers);
    EXPECT_EQ(requests[0].param1, 1u);
    EXPECT_EQ(requests[0].param2, static_cast<std::uint32_t>(c.param2));
    EXPECT_EQ(requests[0].dataSize, 0u);
  }
}

}  // namespace
