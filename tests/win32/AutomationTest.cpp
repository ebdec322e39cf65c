// The COM boundary of the Windows backend, against COM objects of the tests' own with real
// vtables: the document chain the donation action walks, the variant conversions, the property
// the control is silenced with, and the events the control sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakePage.h"
// After FakePage.h, which brings windows.h.
#include <urlmon.h>

#include "UPrincipal.h"
#include "platform/Backend.h"
#include "platform/win32/Automation.h"
#include "platform/win32/BrowserEvents.h"
#include "platform/win32/KeyHold.h"
#include "platform/win32/OleContainer.h"

using platform::win32::ComPtr;
using platform::win32::Variant;
using Strings = std::vector<std::string>;

namespace {

using namespace fake_page;

// A platform whose only real part is the browser's automation object.
class ComBackend : public toolkit::Backend {
 public:
  // The object that stands for the browser control. Peer holds a reference to the backend and
  // reads this member at each request, so a test changes the page under a living form just by
  // assigning a new root.
  ComPtr<IDispatch> root;
  // Texts of the error boxes, oldest first, as UTF-8 so they compare with plain literals. Nothing
  // empties it within a test, so a check for emptiness also covers the steps before it.
  std::vector<std::string> reports;

  class Peer : public browser::BrowserPeer {
   public:
    explicit Peer(ComBackend& backend) : backend_(backend) {}
    void Changed(toolkit::TProperty) override {}
    void Navigate(const toolkit::UnicodeString&) override {}
    void GoBack() override {}
    void GoForward() override {}
    void SetSilent(bool) override {}
    browser::DispatchPtr ControlDispatch() override {
      // Wrapped anew from the current root at each request. Keeping the wrapper from an earlier
      // call would leave the form talking to the page it was created with.
      return platform::win32::WrapDispatch(backend_.root.Get());
    }

   private:
    ComBackend& backend_;
  };
  class Plain : public toolkit::ControlPeer {
    void Changed(toolkit::TProperty) override {}
  };
  class Timer : public toolkit::TimerPeer {
    void Start(unsigned) override {}
    void Stop() override {}
  };

  void Initialize(toolkit::TApplication&) override {}
  std::unique_ptr<toolkit::ControlPeer> CreatePeer(toolkit::TControl& control) override {
    // Just the web browser gets a peer that can answer ControlDispatch; the other controls get one
    // that ignores changes, since these tests read their state from the toolkit objects
    // themselves.
    if (control.Kind() == toolkit::TControlKind::WebBrowser) return std::make_unique<Peer>(*this);
    return std::make_unique<Plain>();
  }
  std::unique_ptr<toolkit::TimerPeer> CreateTimerPeer(toolkit::TTimer&) override {
    return std::make_unique<Timer>();
  }
  void ShowMainForm(toolkit::TForm&) override {}
  void RunMessageLoop(toolkit::TForm&) override {}
  void ShowErrorBox(const toolkit::UnicodeString&, const toolkit::UnicodeString& text) override {
    reports.push_back(toolkit::UnicodeToUtf8(text));
  }
  std::string ExeName() const override { return "C:\\Varquelo.exe"; }
  int ScreenPixelsPerInch() const override { return 96; }
  int StartupShowCommand() const override { return 1; }
};

class ComBoundary : public ::testing::Test {
 protected:
  void SetUp() override {
    // The journal is shared by the fake objects of all tests here. It is emptied before the form
    // exists, so calls made while the form is created would show up in the first comparison of a
    // test that does not clear it again.
    journal.clear();
    app = std::make_unique<toolkit::TApplication>(backend);
    app->CreateForm(Form6);
  }
  // The order matters: the application goes first, then the root, and then the live objects are
  // counted. Counting earlier would take a reference still rightly held for a leak. Form6 is a
  // global that outlives the application, so it is set to null rather than left pointing at the
  // old form.
  void TearDown() override {
    app.reset();
    Form6 = nullptr;
    backend.root.Reset();
    EXPECT_EQ(liveObjects, 0) << "a COM reference was not released";
  }
  ComBackend backend;
  std::unique_ptr<toolkit::TApplication> app;
};

// Journal entries read object.member/flags(arguments). MG is a method call and property get
// together (1 + 2 = 3), M a method call alone. An arrow ends the entry of a call made for its
// result, and it is there even when that result turns out null.
const Strings kButtonChain = {"control.Document/MG()->", "document.all/MG()->",
                              "all.Item/M(BSTR:btnDoarDocumento,I4:0)->",
                              "btnDoarDocumento.click/M()"};
// The field is reached from the control again, not from the document or collection found for the
// button. Both chains together therefore make eight entries, which the counts in the failure cases
// below rely on.
const Strings kFieldChain = {"control.Document/MG()->", "document.all/MG()->",
                             "all.Item/M(BSTR:chaveAcesso,I4:0)->", "chaveAcesso.focus/M()"};

// The first list is taken by value, so appending to it leaves the shared chain constants as they
// are.
Strings Concat(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ComBoundary, TheDonationWalksTheChainWithTheFlagsAndArgumentsOfEachLink) {
  backend.root = MakePage({});
  Form6->DoarDocumento();
  // Equality over the whole journal checks the order as well: the click comes before the focus,
  // and there is no extra lookup between the two chains.
  EXPECT_EQ(journal, Concat(kButtonChain, kFieldChain));
}

TEST_F(ComBoundary, EachFailingLinkEndsTheActionThereAndTheFilterSwallowsIt) {
  const struct {
    Fault fault;
    // How many entries of the eight-entry journal are made before the exception. An unknown name
    // fails at the name lookup, before the call is recorded, while a refused call is recorded
    // first. For click, the fourth entry, that gives 3 and 4; a refused focus, the last entry,
    // gives 8.
    std::size_t callsMade;
  } cases[] = {
      {{"Document", Fault::UnknownName}, 0}, {{"Document", Fault::Refused}, 1},
      {{"Document", Fault::NullObject}, 1},  {{"Document", Fault::Empty}, 1},
      {{"all", Fault::UnknownName}, 1},      {{"all", Fault::NullObject}, 2},
      {{"Item", Fault::Refused}, 3},         {{"Item", Fault::NullObject}, 3},
      {{"click", Fault::UnknownName}, 3},    {{"click", Fault::Refused}, 4},
      {{"focus", Fault::Refused}, 8},  // the click stays done
  };
  for (const auto& c : cases) {
    const std::string what = c.fault.member + "/" + std::to_string(c.fault.kind);
    backend.root = MakePage(c.fault);
    journal.clear();
    // Called directly, the action lets the exception out. The same failing page is then given an
    // Enter through the message filter, which has to return false, throw nothing and show no error
    // box.
    EXPECT_THROW(Form6->DoarDocumento(), toolkit::Exception) << what;
    const Strings whole = Concat(kButtonChain, kFieldChain);
    // The expected journal is a prefix of the full one. Any call made after the failing link would
    // make it longer and fail the comparison.
    EXPECT_EQ(journal, Strings(whole.begin(), whole.begin() + c.callsMade)) << what;
    toolkit::TMsg enter;
    enter.message = toolkit::WmKeyDown;
    enter.wParam = toolkit::VkReturn;
    EXPECT_FALSE(app->FilterMessage(enter)) << what;
    EXPECT_TRUE(backend.reports.empty()) << what;
  }
}

TEST_F(ComBoundary, AMissingElementIsANullLinkAndNothingIsClicked) {
  backend.root = MakePage({});
  journal.clear();
  // Walks to the collection by hand with the flags the donation uses: 3 for Document and all, then
  // 1 for Item below.
  const auto chain = browser::ObjectOf(
      browser::LateInvoke(
          browser::ObjectOf(
              browser::LateInvoke(Form6->WebBrowser1->ControlInterface(), u"Document", 3),
              u"Document"),
          u"all", 3),
      u"all");
  EXPECT_THROW(browser::ObjectOf(browser::LateInvoke(chain, u"Item", 1,
                                                     {UnicodeString(u"outro"), std::int32_t{0}}),
                                 u"outro"),
               toolkit::Exception);
  // The exception alone does not tell how far the walk got. Item as the last entry shows that the
  // lookup was made and that no click or focus followed it.
  EXPECT_EQ(journal.back(), "all.Item/M(BSTR:outro,I4:0)->");
}

TEST(Variants, LayerValuesBecomeTheVariantsAutomationExpects) {
  // Automation's true is VARIANT_TRUE, which is -1 with all bits set, not the 1 of a C++ bool.
  EXPECT_EQ(Describe(*platform::win32::ToVariant(true).Get()), "BOOL:-1");
  EXPECT_EQ(Describe(*platform::win32::ToVariant(false).Get()), "BOOL:0");
  EXPECT_EQ(Describe(*platform::win32::ToVariant(std::int32_t{-7}).Get()), "I4:-7");
  // The text has a zero in the middle, so both sides are given explicit lengths: 3 characters
  // going in, and 5 for the prefix plus 3, so 8, coming out. Without them the comparison would
  // stop at the a.
  EXPECT_EQ(Describe(*platform::win32::ToVariant(UnicodeString(u"a\0b", 3)).Get()),
            std::string("BSTR:a\0b", 8));
  const Variant empty = platform::win32::ToVariant(UnicodeString());
  ASSERT_EQ(V_VT(empty.Get()), VT_BSTR);
  EXPECT_NE(V_BSTR(empty.Get()), nullptr);  // an empty text is a BSTR of length 0
  // An omitted optional argument has a form of its own in automation, an error variant with this
  // code. It is neither empty nor null.
  EXPECT_EQ(Describe(*platform::win32::Omitted().Get()),
            "ERROR:" + std::to_string(DISP_E_PARAMNOTFOUND));
  EXPECT_EQ(V_VT(platform::win32::ToVariant(browser::VarNull{}).Get()), VT_NULL);
  // An object of the layer that is no automation object cannot cross.
  struct NotCom : browser::IDispatchObject {
    // The bodies exist just to make the class concrete. What the test needs is an object that
    // implements the layer's interface and has no COM object behind it.
    browser::DispId GetIDOfName(const UnicodeString&) override { return 0; }
    OleVariant Invoke(browser::DispId, std::uint16_t, const std::vector<OleVariant>&,
                      bool) override {
      return {};
    }
  };
  EXPECT_THROW(platform::win32::ToVariant(browser::DispatchPtr(std::make_shared<NotCom>())),
               toolkit::Exception);
  // No object at all is different from an object that cannot cross: it converts without an
  // exception, to a null pointer.
  EXPECT_EQ(V_DISPATCH(platform::win32::ToVariant(browser::DispatchPtr()).Get()), nullptr);
}

TEST(Variants, VariantsFromTheControlAreReadThroughReferences) {
  using platform::win32::FromVariant;
  // One raw variant is reused by overwriting its type and value. That leaks nothing, because none
  // of the values put into it owns memory: the text and the object are null, the rest are numbers.
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(FromVariant(v), OleVariant(browser::VarEmpty{}));
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = nullptr;  // a null BSTR is the empty text
  EXPECT_EQ(FromVariant(v), OleVariant(UnicodeString()));
  V_VT(&v) = VT_BOOL;
  V_BOOL(&v) = VARIANT_TRUE;
  EXPECT_EQ(FromVariant(v), OleVariant(true));
  V_VT(&v) = VT_UI4;
  // 4000000000 is above 2147483647, the largest signed 32-bit value, so it has to arrive as a
  // 64-bit integer; read as 32 bits it would turn negative.
  V_UI4(&v) = 4000000000u;
  EXPECT_EQ(FromVariant(v), OleVariant(std::int64_t{4000000000}));
  V_VT(&v) = VT_DISPATCH;
  V_DISPATCH(&v) = nullptr;
  EXPECT_THROW(browser::ObjectOf(FromVariant(v), u"Document"), toolkit::Exception);

  // BeforeNavigate2's URL: a reference to a variant holding a BSTR.
  Variant inner;
  V_VT(inner.Get()) = VT_BSTR;
  V_BSTR(inner.Get()) = SysAllocString(L"http://127.0.0.1:8347/doacao");
  VARIANT byRef;
  V_VT(&byRef) = VT_BYREF | VT_VARIANT;
  // The reference borrows inner and copies nothing, so inner has to live until the conversion is
  // done.
  V_VARIANTREF(&byRef) = inner.Get();
  EXPECT_EQ(browser::VarToText(FromVariant(byRef)), u"http://127.0.0.1:8347/doacao");
  LONG number = 42;
  V_VT(&byRef) = VT_BYREF | VT_I4;
  V_I4REF(&byRef) = &number;
  EXPECT_EQ(FromVariant(byRef), OleVariant(std::int32_t{42}));
  V_VT(&byRef) = VT_BYREF | VT_I4;
  // The type promises a number behind the pointer and there is none. The conversion has to check
  // the pointer before it follows it.
  V_I4REF(&byRef) = nullptr;
  EXPECT_THROW(FromVariant(byRef), toolkit::Exception);
  V_VT(&v) = VT_ERROR;
  V_ERROR(&v) = DISP_E_PARAMNOTFOUND;
  // This is the same variant that Omitted builds for the way out. Coming in, it is refused and not
  // turned into some value.
  EXPECT_THROW(FromVariant(v), toolkit::Exception);
}

TEST(Silent, IsPutThroughDispatchId551WithAVariantBool) {
  journal.clear();
  {
    // Declared before the fake control, whose member function writes to it through a captured
    // reference, so it outlives that object. The inner block makes control and object release
    // their references before the live objects are counted.
    std::vector<DISPID> named;
    auto control = Adopt(
        new FakeObject("control", {{"Silent", [&named](DISPPARAMS& params, VARIANT*, EXCEPINFO*) {
                                      // The array in params belongs to the caller and is good just
                                      // for the length of the call, so the identifiers are copied
                                      // out here.
                                      named.assign(params.rgdispidNamedArgs,
                                                   params.rgdispidNamedArgs + params.cNamedArgs);
                                      return S_OK;
                                    }}}));
    platform::win32::ComDispatchObject object(control);
    object.PutProperty(1, true);  // the fake numbers its only member 1
    EXPECT_EQ(journal, (Strings{"control.Silent/P(BOOL:-1)"}));
    // A property put has to name its value argument with this reserved identifier. The journal
    // shows the flag and the value but not the named arguments, hence the separate record.
    EXPECT_EQ(named, (std::vector<DISPID>{DISPID_PROPERTYPUT}));
    EXPECT_EQ(platform::win32::kSilent, 551);
  }
  EXPECT_EQ(liveObjects, 0);
}

class Events : public ComBoundary {
 protected:
  // Sends one event as the control does: arguments last first.
  void Send(DISPID id, std::vector<VARIANT> callOrder) {
    // IDispatch takes its arguments from the last to the first. Sent as (2, false),
    // CommandStateChange arrives with false at index 0 and 2 at index 1. The copies are shallow,
    // so texts and references stay the caller's.
    std::vector<VARIANT> reversed(callOrder.rbegin(), callOrder.rend());
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // Each event gets a sink of its own, so nothing remembered from one event can affect the next;
    // what a handler did is read from the form. Release gives back the reference the sink was
    // created with.
    auto* sink = new platform::win32::BrowserEvents(*Form6->WebBrowser1);
    sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    sink->Release();
  }
  static VARIANT Int(LONG value) {
    VARIANT v;
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return v;
  }
  static VARIANT Bool(bool value) {
    VARIANT v;
    V_VT(&v) = VT_BOOL;
    V_BOOL(&v) = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  }
  static VARIANT Empty() {
    VARIANT v;
    VariantInit(&v);
    return v;
  }
};

TEST_F(Events, TheFourEventsReachTheirHandlersWithTheirArguments) {
  // Command 2 is going back and 1 is going forward. Turning off the first must leave the forward
  // button enabled, which would show the two numbers being mixed up.
  Send(platform::win32::kCommandStateChange, {Int(2), Bool(false)});
  EXPECT_FALSE(Form6->BtnVoltar->Enabled());
  EXPECT_TRUE(Form6->BtnAvancar->Enabled());
  Send(platform::win32::kCommandStateChange, {Int(1), Bool(false)});
  EXPECT_FALSE(Form6->BtnAvancar->Enabled());

  Send(platform::win32::kProgressChange, {Int(50), Int(200)});
  // 50 of 200 is a quarter, so the bar stands at 25.
  EXPECT_EQ(Form6->ProgressBar1->Position(), 25);
  EXPECT_TRUE(Form6->ProgressBar1->Visible());

  Variant title;
  V_VT(title.Get()) = VT_BSTR;
  V_BSTR(title.Get()) = SysAllocString(L"Doa\u00e7\u00e3o");
  // The dereferenced variant is copied without its text being duplicated; title stays the owner
  // and has to outlive the call.
  Send(platform::win32::kTitleChange, {*title.Get()});
  EXPECT_EQ(Form6->Caption(), u"Doa\u00e7\u00e3o");

  Variant url;
  V_VT(url.Get()) = VT_BSTR;
  V_BSTR(url.Get()) = SysAllocString(L"http://127.0.0.1:8347/quadro");
  VARIANT urlRef;
  V_VT(&urlRef) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&urlRef) = url.Get();
  VARIANT_BOOL cancel = VARIANT_TRUE;
  VARIANT cancelRef;
  V_VT(&cancelRef) = VT_BYREF | VT_BOOL;
  V_BOOLREF(&cancelRef) = &cancel;
  // Cancel is never set: whatever the control passes stays.
  for (VARIANT_BOOL given : {VARIANT_FALSE, VARIANT_TRUE}) {
    // Both values are tried because one would not be enough: a sink that wrote false each time
    // would pass the first round and fail the second.
    cancel = given;
    // The seven arguments in call order are the browser object, URL, flags, target frame name,
    // post data, headers and cancel. URL and cancel are references, as the control passes them.
    Send(platform::win32::kBeforeNavigate2,
         {Empty(), urlRef, Empty(), Empty(), Empty(), Empty(), cancelRef});
    EXPECT_EQ(cancel, given);
  }
  EXPECT_EQ(Form6->Edit1->Text(), u"http://127.0.0.1:8347/quadro");
  // An error inside a handler ends up as a report and not as an exception here, so the checks
  // above could miss one. The message prints the texts if there are any.
  EXPECT_TRUE(backend.reports.empty()) << ::testing::PrintToString(backend.reports);
}

TEST_F(Events, AHandlerErrorIsReportedAtTheEventAndTheNavigationGoesOn) {
  VARIANT nullUrl;
  // A null variant is not an empty text: turning it into a string is an error, which makes the
  // handler fail in the middle of the event.
  V_VT(&nullUrl) = VT_NULL;
  VARIANT urlRef;
  V_VT(&urlRef) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&urlRef) = &nullUrl;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT cancelRef;
  V_VT(&cancelRef) = VT_BYREF | VT_BOOL;
  V_BOOLREF(&cancelRef) = &cancel;
  Send(platform::win32::kBeforeNavigate2,
       {Empty(), urlRef, Empty(), Empty(), Empty(), Empty(), cancelRef});
  EXPECT_EQ(backend.reports,
            (Strings{"Could not convert variant of type (Null) into type (String)"}));
  EXPECT_EQ(cancel, VARIANT_FALSE);  // as the control passed it: the navigation goes on
  // Too few arguments is the control's fault, reported the same way.
  Send(platform::win32::kProgressChange, {Int(5)});
  // The list still holds the report of the null URL, so 2 means that the short event added exactly
  // one.
  EXPECT_EQ(backend.reports.size(), 2u);
}

}  // namespace

namespace {

// The real control of the system, hosted in a window of the real backend and closed again: it
// must give back every object of ours it held (the site and the event sink).
TEST(RealControl, HostedNavigatedAndClosedItLetsGoOfOurSiteAndSink) {
  // Created outside the inner block, so the backend outlives the application and the form that use
  // it.
  auto backend = platform::CreateBackend();
  {
    toolkit::TApplication app(*backend);
    app.Initialize();
    toolkit::TForm form;
    form.SetClientSize(400, 300);
    auto* web = form.Create<browser::TWebBrowser>(&form);
    web->SetBounds(8, 8, 384, 284);
    web->SetSilent(true);
    // Site and sink exist as soon as the control is created, before the form has a window. The
    // counters belong to the classes, so exactly 1 also means that no earlier test left one
    // behind.
    EXPECT_EQ(platform::win32::OleSite::Live(), 1);
    EXPECT_EQ(platform::win32::BrowserEvents::Live(), 1);
    form.CreateHandle();
    ASSERT_TRUE(web->HandleAllocated());
    bool announced = false;
    web->OnBeforeNavigate2 = [&](toolkit::TObject*, const OleVariant& url, bool&) {
      announced = browser::VarToText(url) == u"about:blank";
    };
    web->Navigate(u"about:blank");
    MSG message;
    // PeekMessageW does not wait, so the loop ends as soon as the queue is empty, and after 50
    // messages at the latest. The test cannot hang on a control that keeps posting.
    for (int i = 0; i < 50 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
      DispatchMessageW(&message);
    }
    EXPECT_TRUE(announced);
  }
  // Counted after the block, when the form and the application are gone. Inside it the control
  // could still rightly hold both objects.
  EXPECT_EQ(platform::win32::OleSite::Live(), 0);
  EXPECT_EQ(platform::win32::BrowserEvents::Live(), 0);
}

// The control's events and the filter's donation as the message loop sees them, against the
// fake page: the key gate is told the top document's navigation from a frame's by pDisp.
class GateEvents : public Events, public platform::win32::KeyHold::MessageLoop {
 protected:
  // Just a value for ForPage to compare with; no window is created for it.
  const HWND page = reinterpret_cast<HWND>(0x10);
  // The keys that reached the page, one text per key in order of arrival, whether they passed
  // straight through or were held first.
  Strings delivered;
  // Receives this fixture as its message loop while the fixture is still being constructed.
  // Members declared further down, such as now and state, are not initialized yet at that point,
  // so nothing run by the constructor may read them.
  platform::win32::KeyHold hold{*this};
  platform::win32::BrowserEvents* sink = nullptr;
  // The control's own object (answering the document chain) and a frame's.
  IDispatch* control = nullptr;
  // It has no members, because the tests use it just for its identity: an object that is not the
  // control.
  ComPtr<IDispatch> frame = Adopt(new FakeObject("frame", {}));

  bool ForPage(HWND w) const override { return w == page; }
  bool InDialog() const override { return false; }
  // Runs the step on whatever page is the root at that moment. A test that replaces the root
  // before the document completes sees the step run on the new page.
  void RunStep(const platform::win32::ElementCall& call) override {
    platform::win32::CallElement(platform::win32::WrapDispatch(backend.root.Get()), call);
  }
  bool Usable(const std::vector<platform::win32::ElementCall>& calls) override {
    return platform::win32::DocumentUsable(platform::win32::WrapDispatch(backend.root.Get()),
                                           calls);
  }
  HWND ReleaseTo(HWND typedInto) override { return typedInto; }
  // No real timer is set. Elapse plays its part, together with the clock below that moves only
  // when told to, so the tests wait for nothing and give the same result each time.
  void Arm(std::optional<platform::win32::KeyHold::Clock::time_point>) override {}
  platform::win32::KeyHold::Clock::time_point Now() const override { return now; }
  void Notice(const std::u16string&) override {}
  void Named(const std::vector<toolkit::NamedKey>& keys, std::uint64_t) override {
    named.insert(named.end(), keys.begin(), keys.end());
  }
  std::vector<toolkit::NamedKey> named;
  void Donated(const std::u32string&, std::uint32_t) override {}
  void Counted(int) override {}
  platform::win32::KeyHold::Clock::time_point now{};
  // The bound's timer goes off after `by`.
  void Elapse(std::chrono::milliseconds by) {
    // The clock moves first, because the hold asks Now for the time. ReleaseDue comes last, to
    // hand over the keys that reaching the bound has let go.
    now += by;
    hold.BoundReached();
    hold.ReleaseDue();
  }
  void SetUp() override {
    // The base comes first: it creates the form whose browser the sink is built on.
    Events::SetUp();
    sink = new platform::win32::BrowserEvents(*Form6->WebBrowser1);
    platform::win32::SetElementCallObserver(&hold);
  }
  void TearDown() override {
    // The observer is registered globally while hold is a member of this fixture, so it is taken
    // back before the fixture goes. The sink and the frame follow before the base, which counts
    // the live objects; a frame left to its destructor would still be counted.
    platform::win32::SetElementCallObserver(nullptr);
    sink->Release();
    frame.Reset();
    Events::TearDown();
  }
  // What the control's document says of its state.
  std::shared_ptr<std::wstring> state = std::make_shared<std::wstring>(L"complete");
  // A page whose button's click announces a navigation for `target`.
  void Page(IDispatch** target, const Fault& fault = {}) {
    // The callback reads the target when the click happens, not now. That lets a test pass the
    // address of a null pointer and store control in it afterwards, since control is not known
    // until the page has been made.
    backend.root = MakePage(
        fault, [this, target] { Fire(platform::win32::kBeforeNavigate2, *target); }, state);
    // Borrowed: the root owns the object. A test that replaces the root and goes on firing events
    // for control has to keep a reference to the old page.
    control = backend.root.Get();
    // COM promises a stable pointer just for IUnknown, so the identity the sink is given is asked
    // for through QueryInterface and not taken from the dispatch pointer.
    ComPtr<IUnknown> identity;
    backend.root->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.Put()));
    sink->FollowDocuments(&hold, identity.Get());
  }
  void Fire(DISPID event, IDispatch* of) { Fire(*sink, event, of); }
  // An event with these arguments, in call order.
  void FireWith(DISPID event, std::vector<VARIANT> args) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    sink->Invoke(event, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    // An event may open the gate but does not itself deliver the held keys. Asking here lets a
    // test compare the delivered keys right after the event.
    hold.ReleaseDue();
  }
  // NavigateError(pDisp, URL, TargetFrameName, StatusCode, Cancel), as the control passes it.
  void FireNavigateError(IDispatch* of, std::int32_t status) {
    VARIANT object, code, byCode, cancel;
    V_VT(&object) = VT_DISPATCH;
    V_DISPATCH(&object) = of;
    V_VT(&code) = VT_I4;
    V_I4(&code) = status;
    // The status travels as a reference to a variant that holds the number, so code has to stay in
    // place until FireWith returns.
    V_VT(&byCode) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&byCode) = &code;
    VARIANT_BOOL cancelled = VARIANT_FALSE;
    V_VT(&cancel) = VT_BYREF | VT_BOOL;
    V_BOOLREF(&cancel) = &cancelled;
    FireWith(platform::win32::kNavigateError, {object, Empty(), Empty(), byCode, cancel});
  }
  // FileDownload(ActiveDocument, Cancel): whether the control then went on with it.
  bool FireFileDownload(bool activeDocument) {
    VARIANT active, cancel;
    V_VT(&active) = VT_BOOL;
    V_BOOL(&active) = activeDocument ? VARIANT_TRUE : VARIANT_FALSE;
    VARIANT_BOOL cancelled = VARIANT_FALSE;
    V_VT(&cancel) = VT_BYREF | VT_BOOL;
    V_BOOLREF(&cancel) = &cancelled;
    FireWith(platform::win32::kFileDownload, {active, cancel});
    // Cancel goes in as false, so a true that comes back was written by the sink, which means the
    // download was refused.
    return cancelled == VARIANT_FALSE;
  }
  void Fire(platform::win32::BrowserEvents& to, DISPID event, IDispatch* of) {
    VARIANT object;
    V_VT(&object) = VT_DISPATCH;
    V_DISPATCH(&object) = of;
    Variant url;
    V_VT(url.Get()) = VT_BSTR;
    V_BSTR(url.Get()) = SysAllocString(L"http://127.0.0.1:8347/resposta");
    std::vector<VARIANT> args = {object, *url.Get()};
    // BeforeNavigate2 has seven arguments and the other events sent through here have two, the
    // object and the URL. The added ones are empty, so the navigation carries no target name and
    // no form data.
    if (event == platform::win32::kBeforeNavigate2) args.resize(7, Empty());
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    to.Invoke(event, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    hold.ReleaseDue();
  }
  void Deliver(MSG& message) override {
    // Recorded before the filter runs, so a key counts as delivered whatever the filter does with
    // it. The character is the key code itself: '1' gives "1" and Enter, code 13, gives "\r".
    delivered.push_back(std::string(1, static_cast<char>(message.wParam)));
    // FilterBegins and FilterEnds enclose the filter call. Since hold is also the observer of
    // element calls, the clicks and focus steps made in between can be tied to this key.
    hold.FilterBegins(message);
    toolkit::TMsg msg;
    msg.hwnd = message.hwnd;
    msg.message = message.message;
    msg.wParam = message.wParam;
    msg.lParam = message.lParam;
    app->FilterMessage(msg);
    hold.FilterEnds(true);
  }
  void Press(WPARAM key) {
    MSG message = {};
    message.hwnd = page;
    message.message = WM_KEYDOWN;
    message.wParam = key;
    // Bits 16 to 23 of lParam are the scan code. The key code is put there, so '1' (0x31) gives
    // 0x310000 and different keys differ in lParam too.
    message.lParam = static_cast<LPARAM>(key) << 16;
    // A true from Take means the hold has kept the message. It then arrives through Deliver once
    // it is released, so both ways end in the same list.
    if (!hold.Take(message)) Deliver(message);
    hold.ReleaseDue();
  }
};

TEST_F(GateEvents, ANavigationAnnouncedForAFrameDoesNotHoldTheKeysBeyondTheClick) {
  IDispatch* target = frame.Get();
  Page(&target);
  Press(VK_RETURN);
  Press('1');
  EXPECT_EQ(delivered, (Strings{"\r", "1"}));
  EXPECT_FALSE(hold.gate().Closed());
}

TEST_F(GateEvents, ATopNavigationHoldsTheKeysUntilTheControlsDocumentCompletesThenFocusesTheField) {
  IDispatch* target = nullptr;
  Page(&target);
  // Set after Page, which is what fills in control; the click reads it through the pointer. From
  // here on the announced navigation is that of the top document.
  target = control;
  Press('0');
  Press(VK_RETURN);
  Press('1');
  Press('2');
  EXPECT_EQ(delivered, (Strings{"0", "\r"}));
  Fire(platform::win32::kNavigateComplete2, control);
  Fire(platform::win32::kNavigateComplete2, frame.Get());
  Fire(platform::win32::kDocumentComplete, frame.Get());
  EXPECT_EQ(delivered, (Strings{"0", "\r"})) << "a frame's document is not the new page";
  // Drops the calls of the donation itself, so that what follows is just what the completed
  // document sets off.
  journal.clear();
  Fire(platform::win32::kDocumentComplete, control);
  // The focus step, walked again on the new document, before the keys.
  EXPECT_EQ(journal, kFieldChain);
  // The two held keys come after the ones already delivered and in the order they were typed.
  EXPECT_EQ(delivered, (Strings{"0", "\r", "1", "2"}));
  EXPECT_FALSE(hold.gate().Closed());
  EXPECT_TRUE(backend.reports.empty()) << ::testing::PrintToString(backend.reports);
}

// The old page's first element of the field's name refused the focus (a hidden input): the
// focus step is run all the same on the answer page, whose field takes it.
TEST_F(GateEvents, AFocusTheOldPageRefusedIsRunAgainOnTheNewPage) {
  IDispatch* target = nullptr;
  Page(&target, {"focus", Fault::Refused});
  target = control;
  Press('0');
  Press(VK_RETURN);
  Press('1');
  EXPECT_EQ(delivered, (Strings{"0", "\r"}));
  // Keeps the old page alive after the root is replaced. The sink still follows the identity of
  // that object and the events below are still fired with control, which points to it.
  const ComPtr<IDispatch> old = backend.root;
  // The new page refuses nothing. Steps are run on the root, so the focus lands here even though
  // the events carry the old object.
  backend.root = MakePage({}, {}, state);
  Fire(platform::win32::kNavigateComplete2, control);
  journal.clear();
  Fire(platform::win32::kDocumentComplete, control);
  EXPECT_EQ(journal, kFieldChain);
  EXPECT_EQ(delivered, (Strings{"0", "\r", "1"}));
  EXPECT_FALSE(hold.gate().Closed());
}

TEST_F(GateEvents, AParsedDocumentWithItsFieldLetsTheKeysGoBeforeItsImagesHaveLoaded) {
  IDispatch* target = nullptr;
  Page(&target);
  target = control;
  Press('0');
  Press(VK_RETURN);
  Press('1');
  *state = L"loading";
  // The page is committed but still says it is loading. The poll that follows must therefore let
  // nothing go, although its time has come.
  Fire(platform::win32::kNavigateComplete2, control);
  Elapse(settings::win32::kPollEvery);
  EXPECT_EQ(delivered, (Strings{"0", "\r"})) << "still being parsed";
  *state = L"interactive";
  // Leaves out the questions of the first poll, so the comparison shows exactly one round: four
  // entries to ask and four to focus.
  journal.clear();
  Elapse(settings::win32::kPollEvery);
  // Asked whether the field is there, then focused, then the keys.
  EXPECT_EQ(journal, Concat({"control.Document/MG()->", "document.readyState/MG()->",
                             "document.all/MG()->", "all.Item/M(BSTR:chaveAcesso,I4:0)->"},
                            kFieldChain));
  EXPECT_EQ(delivered, (Strings{"0", "\r", "1"}));
  EXPECT_FALSE(hold.gate().Closed());
  // Its DocumentComplete later changes nothing.
  journal.clear();
  // The field already has the focus and the keys are through. Running the step again here could
  // pull the focus away from where the user has moved since.
  Fire(platform::win32::kDocumentComplete, control);
  EXPECT_TRUE(journal.empty()) << ::testing::PrintToString(journal);
}

// The focus step replayed on a new document: a hidden input of the field's name before it
// cannot take the focus, the field after it can.
TEST(CallElement, TheFocusGoesToTheFirstElementOfTheNameThatTakesIt) {
  const auto refuses = [](DISPPARAMS&, VARIANT*, EXCEPINFO* error) -> HRESULT {
    // With DISP_E_EXCEPTION the description passes to the caller, who has to free it. That is why
    // it is allocated anew at each call.
    error->bstrDescription = SysAllocString(L"Cannot take the focus");
    return DISP_E_EXCEPTION;
  };
  const auto takes = [](DISPPARAMS&, VARIANT*, EXCEPINFO*) -> HRESULT { return S_OK; };
  const struct {
    const char* name;
    std::vector<bool> taking;  // each element of the name, in order
    Strings focused;
    bool throws;
  } cases[] = {
      {"the field first", {true, false}, {"element0.focus/M()"}, false},
      {"a hidden input first", {false, true}, {"element0.focus/M()", "element1.focus/M()"}, false},
      {"none takes it", {false, false}, {"element0.focus/M()", "element1.focus/M()"}, true},
  };
  for (const auto& c : cases) {
    std::vector<ComPtr<IDispatch>> elements;
    for (std::size_t i = 0; i < c.taking.size(); ++i) {
      // The two lambdas have different types, so one is converted to Member by hand to give the
      // conditional a common type.
      FakeObject::Member focus = c.taking[i] ? FakeObject::Member(takes) : refuses;
      elements.push_back(Adopt(new FakeObject("element" + std::to_string(i), {{"focus", focus}})));
    }
    FakeObject::Member item = [&elements](DISPPARAMS& params, VARIANT* result,
                                          EXCEPINFO*) -> HRESULT {
      // Arguments arrive last first, so index 0 is the position and index 1 the name. The name is
      // not looked at: each element of this collection counts as having it.
      const std::size_t index = static_cast<std::size_t>(V_I4(&params.rgvarg[0]));
      if (index < elements.size()) return Give(result, elements[index]);
      // Past the last element the call succeeds with a null, as a lookup that finds nothing does.
      // That tells the end of the matches from a failing collection; in the case where none takes
      // the focus, it comes at position 2.
      V_VT(result) = VT_NULL;
      return S_OK;
    };
    auto all = Adopt(new FakeObject("all", {{"Item", item}}));
    auto document = Adopt(new FakeObject(
        "document",
        {{"all", [all](DISPPARAMS&, VARIANT* r, EXCEPINFO*) { return Give(r, all); }}}));
    auto control = Adopt(
        new FakeObject("control", {{"Document", [document](DISPPARAMS&, VARIANT* r, EXCEPINFO*) {
                                      return Give(r, document);
                                    }}}));
    journal.clear();
    bool threw = false;
    // Whether an exception is right depends on the case, so it is noted and compared below with
    // the expected value.
    try {
      platform::win32::CallElement(platform::win32::WrapDispatch(control.Get()),
                                   {u"chaveAcesso", 0, u"focus"});
    } catch (const std::exception&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.throws) << c.name;
    Strings focused;
    for (const auto& call : journal) {
      // How the elements were looked up is left out of the comparison. What counts is which ones
      // were asked to take the focus, and that the search stops at the first that does: with the
      // field first, the second is never asked.
      if (call.find(".focus") != std::string::npos) focused.push_back(call);
    }
    EXPECT_EQ(focused, c.focused) << c.name;
  }
}

TEST(DocumentUsable, OnlyAParsedDocumentWithEveryNamedElementIsUsable) {
  using platform::win32::ElementCall;
  const ElementCall field{u"chaveAcesso", 0, u"focus"};
  const ElementCall other{u"outroCampo", 0, u"focus"};
  const struct {
    const char* name;
    std::wstring state;
    Fault fault;
    // The elements that have to be there. With an empty list the state alone decides; with two,
    // one missing is enough, as in the case that adds outroCampo to a field that exists.
    std::vector<ElementCall> calls;
    bool usable;
  } cases[] = {
      {"loading", L"loading", {}, {field}, false},
      {"uninitialized", L"uninitialized", {}, {field}, false},
      {"interactive", L"interactive", {}, {field}, true},
      {"complete", L"complete", {}, {field}, true},
      {"no field asked for", L"interactive", {}, {}, true},
      {"the field not there yet", L"interactive", {}, {field, other}, false},
      {"readyState refused", L"interactive", {"readyState", Fault::Refused}, {field}, false},
      {"no document", L"interactive", {"Document", Fault::NullObject}, {field}, false},
      {"the element a null object", L"complete", {"Item", Fault::NullObject}, {field}, false},
  };
  for (const auto& c : cases) {
    journal.clear();
    auto page = MakePage(c.fault, {}, std::make_shared<std::wstring>(c.state));
    EXPECT_EQ(platform::win32::DocumentUsable(platform::win32::WrapDispatch(page.Get()), c.calls),
              c.usable)
        << c.name;
    // Asking runs nothing on the page.
    for (const auto& call : journal) {
      // A document may be asked again and again while it loads, so the question may look elements
      // up but must not call what the steps name.
      EXPECT_EQ(call.find(".focus"), std::string::npos) << c.name << ": " << call;
      EXPECT_EQ(call.find(".click"), std::string::npos) << c.name << ": " << call;
    }
  }
}

// A document whose focused element is of that tag, type and flags.
ComPtr<IDispatch> FocusedElementPage(const std::wstring& tag, const std::wstring& type,
                                     bool readOnly, bool editable) {
  const auto text = [](std::wstring value) {
    // The value is captured by copy, since the fake element outlives the arguments of this
    // function. The result pointer is checked because a caller that wants no result may pass null.
    return [value](DISPPARAMS&, VARIANT* r, EXCEPINFO*) {
      if (r) {
        V_VT(r) = VT_BSTR;
        V_BSTR(r) = SysAllocString(value.c_str());
      }
      return S_OK;
    };
  };
  const auto flag = [](bool value) {
    return [value](DISPPARAMS&, VARIANT* r, EXCEPINFO*) {
      if (r) {
        V_VT(r) = VT_BOOL;
        V_BOOL(r) = value ? VARIANT_TRUE : VARIANT_FALSE;
      }
      return S_OK;
    };
  };
  // The element has the same five members whatever its tag, so a case differs from another just in
  // the values it gives. Disabled is false throughout.
  auto element = Adopt(new FakeObject("element", {{"tagName", text(tag)},
                                                  {"type", text(type)},
                                                  {"readOnly", flag(readOnly)},
                                                  {"disabled", flag(false)},
                                                  {"isContentEditable", flag(editable)}}));
  auto document = Adopt(new FakeObject(
      "document", {{"activeElement",
                    [element](DISPPARAMS&, VARIANT* r, EXCEPINFO*) { return Give(r, element); }}}));
  // Each function holds a counted reference to the next object, so the returned control alone
  // keeps the document and the element alive.
  return Adopt(
      new FakeObject("control", {{"Document", [document](DISPPARAMS&, VARIANT* r, EXCEPINFO*) {
                                    return Give(r, document);
                                  }}}));
}

// Where Backspace deletes, and where the control would go back with it.
TEST(FocusTakesText, OnlyAWritableTextInputATextAreaOrEditableContent) {
  const struct {
    const char* name;
    // The tag is tried in both cases because a document may report it either way. An input with an
    // empty type is a text input by default.
    std::wstring tag, type;
    bool readOnly, editable, takes;
  } cases[] = {
      {"a text input", L"INPUT", L"text", false, false, true},
      {"an input of no type, in lower case", L"input", L"", false, false, true},
      {"a number input", L"INPUT", L"number", false, false, true},
      {"a read-only text input", L"INPUT", L"text", true, false, false},
      {"a check box", L"INPUT", L"checkbox", false, false, false},
      {"a submit button", L"INPUT", L"submit", false, false, false},
      {"a text area", L"TEXTAREA", L"textarea", false, false, true},
      {"the page's body", L"BODY", L"", false, false, false},
      {"editable content", L"DIV", L"", false, true, true},
  };
  for (const auto& c : cases) {
    auto page = FocusedElementPage(c.tag, c.type, c.readOnly, c.editable);
    EXPECT_EQ(platform::win32::FocusTakesText(platform::win32::WrapDispatch(page.Get())), c.takes)
        << c.name;
  }
  // A page without a document has to give a plain false. An exception here would reach the code
  // that merely wants to know what Backspace will do.
  auto none = MakePage({"Document", Fault::NullObject});
  EXPECT_FALSE(platform::win32::FocusTakesText(platform::win32::WrapDispatch(none.Get())))
      << "no document";
  // This test has no fixture that clears the shared journal, so it leaves it empty for the next
  // one.
  journal.clear();
}

// The control's own user interface, as the control asks the site for it: no context menu, pages
// at the screen's density, the keys the program refuses kept from it.
TEST(HostUi, NoContextMenuDpiAwarePagesAndTheRefusedKeysKeptFromTheControl) {
  using platform::win32::OleSite;
  auto site = ComPtr<OleSite>::Adopt(
      new OleSite(nullptr, [](const MSG& message) { return message.wParam == VK_F5; }));
  ComPtr<IDocHostUIHandler> ui;
  ASSERT_EQ(site->QueryInterface(__uuidof(IDocHostUIHandler), reinterpret_cast<void**>(ui.Put())),
            S_OK);
  POINT at = {10, 10};
  EXPECT_EQ(ui->ShowContextMenu(CONTEXT_MENU_DEFAULT, &at, nullptr, nullptr), S_OK)
      << "S_OK: the site showed the menu, which is none";
  DOCHOSTUIINFO info = {};
  // The caller states the size of the structure before the call; that is part of the interface's
  // contract.
  info.cbSize = sizeof info;
  ASSERT_EQ(ui->GetHostInfo(&info), S_OK);
  EXPECT_NE(info.dwFlags & DOCHOSTUIFLAG_DPI_AWARE, 0u);
  MSG f5 = {}, digit = {};
  f5.message = digit.message = WM_KEYDOWN;
  f5.wParam = VK_F5;
  digit.wParam = '7';
  // S_OK means that the site has dealt with the key, so the control does nothing with it. S_FALSE,
  // as for the digit, leaves the key to the control.
  EXPECT_EQ(ui->TranslateAccelerator(&f5, nullptr, 0), S_OK) << "refused: the control leaves it";
  EXPECT_EQ(ui->TranslateAccelerator(&digit, nullptr, 0), S_FALSE) << "the control's";
  // Starts as a value that is not null, so the null found afterwards proves that the call wrote to
  // it. A caller that relies on the result must not be left with what was there before.
  IDispatch* external = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(ui->GetExternal(&external), S_FALSE);
  EXPECT_EQ(external, nullptr);
}

// A reload of the top document sends a form again only when the document committed last came
// from one; a frame's post does not count.
TEST_F(GateEvents, TheTopDocumentIsKnownAsPostedWhenItsNavigationCarriedAFormsData) {
  IDispatch* self = nullptr;
  Page(&self);
  self = control;
  // Plays one whole navigation: the announcement, which carries the form data, and then the
  // commit. The flag is read after both, since it describes the document that has been committed.
  const auto navigate = [&](IDispatch* of, bool posts) {
    VARIANT object;
    V_VT(&object) = VT_DISPATCH;
    V_DISPATCH(&object) = of;
    Variant url, data;
    V_VT(url.Get()) = VT_BSTR;
    V_BSTR(url.Get()) = SysAllocString(L"http://127.0.0.1:8347/resposta");
    if (posts) {
      // Form data is a byte array. Its four bytes are never filled in with anything, because the
      // array being there is what marks the navigation as a post. Without posts the variant keeps
      // the state it was constructed in.
      V_VT(data.Get()) = VT_ARRAY | VT_UI1;
      V_ARRAY(data.Get()) = SafeArrayCreateVector(VT_UI1, 0, 4);
    }
    VARIANT byRef;
    V_VT(&byRef) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&byRef) = data.Get();
    // Post data is the fifth argument, passed as a reference to a variant like the URL in a real
    // event.
    std::vector<VARIANT> args = {object, *url.Get(), Empty(), Empty(), byRef, Empty(), Empty()};
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    sink->Invoke(platform::win32::kBeforeNavigate2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                 nullptr, nullptr);
    Fire(platform::win32::kNavigateComplete2, of);
  };
  EXPECT_FALSE(sink->TopDocumentPosted());
  navigate(self, true);
  EXPECT_TRUE(sink->TopDocumentPosted()) << "a form's answer";
  // The frame's navigation carries no data. If it counted for the top document, the flag would
  // fall to false here.
  navigate(frame.Get(), false);
  EXPECT_TRUE(sink->TopDocumentPosted()) << "a frame's page leaves the top document as it was";
  navigate(self, false);
  EXPECT_FALSE(sink->TopDocumentPosted()) << "a page opened by address";
}

// What a NavigateError's status code says: no answer came, or one came that was an error, or
// the navigation was only stopped.
TEST(NavigateError, OnlyAFailureToGetAnAnswerCountsAsNoAnswer) {
  const struct {
    const char* name;
    // One number carries two kinds of status: HTTP codes are small positive numbers, failure codes
    // are negative as HRESULTs. The sign is not enough to decide, since a stopped and a replaced
    // navigation are negative too and still do not count.
    HRESULT status;
    bool noAnswer;
  } cases[] = {
      {"no connection", INET_E_CANNOT_CONNECT, true},
      {"no such server", INET_E_RESOURCE_NOT_FOUND, true},
      {"timed out", INET_E_CONNECTION_TIMEOUT, true},
      {"the transfer broke", INET_E_DOWNLOAD_FAILURE, true},
      {"a certificate refused", INET_E_SECURITY_PROBLEM, true},
      {"HTTP 404", 404, false},
      {"HTTP 500", 500, false},
      {"stopped", E_ABORT, false},
      {"replaced by another navigation", INET_E_TERMINATED_BIND, false},
      {"a redirect the server answered with, that failed", INET_E_REDIRECT_FAILED, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::win32::NoAnswerCame(static_cast<std::int32_t>(c.status)), c.noAnswer)
        << c.name;
  }
}

// A donation's navigation that fails: its key is named as unconfirmed whether no answer came,
// the answer was an error or the failure was a frame's (a key that was clicked is never "not
// sent": whether the portal has it cannot be known); the control's error page, which has no
// access-key field, follows either way.
struct FailureCase {
  const char* name;
  // Whether the failure is fired for the control itself or for the frame's object.
  bool top;
  std::int32_t status;
  toolkit::NotSentReason reason;
};

// Takes the key gate from one base and the case from the other, so each case runs with a fresh
// form, hold and sink.
class NavigationFailures : public GateEvents, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(NavigationFailures, TheDonationsKeyIsNamedByWhatTheFailureSays) {
  const FailureCase& c = GetParam();
  IDispatch* target = nullptr;
  Page(&target);
  target = control;
  Press('7');
  Press('8');
  Press(VK_RETURN);
  Press('1');
  EXPECT_EQ(delivered, (Strings{"7", "8", "\r"}));
  FireNavigateError(c.top ? control : frame.Get(), c.status);
  // Checked before the next page arrives, because naming too early would pass the final check as
  // well.
  EXPECT_TRUE(named.empty()) << "named only once the page that follows has come";
  // The error page, in the same control.
  const ComPtr<IDispatch> old = backend.root;
  // A page whose Item gives a null object, so the field is not found on it. The old page is kept
  // above because control still points to it.
  backend.root = MakePage({"Item", Fault::NullObject}, {}, state);
  Fire(platform::win32::kNavigateComplete2, control);
  Fire(platform::win32::kDocumentComplete, control);
  // The typed 7 and 8 make up one key, "78". It is searched for because the 1 typed after the
  // Enter may be named as well, and its place in the list is not what this test is about.
  const auto donation = std::find_if(named.begin(), named.end(),
                                     [](const toolkit::NamedKey& k) { return k.key == U"78"; });
  // Has to be an assertion that ends the test: the next line follows the iterator, which must not
  // be the end.
  ASSERT_NE(donation, named.end()) << named.size() << " keys named";
  EXPECT_EQ(donation->reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, NavigationFailures,
    ::testing::Values(FailureCase{"no answer", true,
                                  static_cast<std::int32_t>(INET_E_CANNOT_CONNECT),
                                  toolkit::NotSentReason::Unconfirmed},
                      FailureCase{"an HTTP error", true, 500, toolkit::NotSentReason::Unconfirmed},
                      FailureCase{"a frame's, without an answer", false,
                                  static_cast<std::int32_t>(INET_E_CANNOT_CONNECT),
                                  toolkit::NotSentReason::Unconfirmed}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      std::string name;
      for (const char* c = info.param.name; *c; ++c) {
        // Test names may hold just letters and digits here, so spaces and punctuation are dropped:
        // "an HTTP error" becomes anHTTPerror. The names of two cases must still differ after
        // that.
        if (std::isalnum(static_cast<unsigned char>(*c))) name.push_back(*c);
      }
      return name;
    });

// A form or link of the donation page that targets a new window: the control announces it for
// the top document, which stays; the keys after the Enter go on to it at once.
TEST_F(GateEvents, ANavigationForANewWindowDoesNotHoldTheKeysForAPageThatWillNotCome) {
  for (const wchar_t* target : {L"_blank", L"_BLANK"}) {
    // Both character types are 16 bits wide on Windows, so the text can be read as the other type
    // for the trace.
    SCOPED_TRACE(toolkit::UnicodeToUtf8(reinterpret_cast<const char16_t*>(target)));
    // Both rounds run in the same fixture, so the keys of the first would otherwise still be in
    // the list.
    delivered.clear();
    backend.root = MakePage(
        {},
        [this, target] {
          VARIANT object;
          V_VT(&object) = VT_DISPATCH;
          V_DISPATCH(&object) = control;
          Variant frameName;
          V_VT(frameName.Get()) = VT_BSTR;
          V_BSTR(frameName.Get()) = SysAllocString(target);
          FireWith(platform::win32::kBeforeNavigate2,
                   {object, Empty(), Empty(), *frameName.Get(), Empty(), Empty(), Empty()});
        },
        state);
    // The callback above reads control when the click runs, so it is enough to set it here, after
    // the page has been made and before a key is pressed.
    control = backend.root.Get();
    ComPtr<IUnknown> identity;
    backend.root->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.Put()));
    sink->FollowDocuments(&hold, identity.Get());
    Press(VK_RETURN);
    Press('1');
    EXPECT_EQ(delivered, (Strings{"\r", "1"}));
    EXPECT_FALSE(hold.gate().Closed());
    EXPECT_FALSE(sink->TopLoading());
  }
}

// A download the click set off is refused, and the keys held for the page it did not bring go
// on to the page shown at once; a document the control opens is no download.
TEST_F(GateEvents, ADownloadIsRefusedAndTheKeysHeldForItGoOnAtOnce) {
  IDispatch* target = nullptr;
  Page(&target);
  target = control;
  // A key typed first: an Enter with nothing to donate clicks nothing.
  Press('5');
  Press(VK_RETURN);
  Press('1');
  EXPECT_EQ(delivered, (Strings{"5", "\r"}));
  EXPECT_TRUE(FireFileDownload(true)) << "a document goes on";
  // The document was allowed to go on, so its page is still expected and the 1 stays held.
  EXPECT_EQ(delivered, (Strings{"5", "\r"}));
  EXPECT_FALSE(FireFileDownload(false)) << "a file is refused";
  EXPECT_EQ(delivered, (Strings{"5", "\r", "1"}));
  EXPECT_FALSE(hold.gate().Closed());
  // With no navigation under way, a refused download lets nothing go it did not hold.
  Press('2');
  EXPECT_FALSE(FireFileDownload(false));
  EXPECT_EQ(delivered, (Strings{"5", "\r", "1", "2"}));
}

// The top document's arrival is what the document mode is read on; a frame's is not.
TEST_F(GateEvents, OnlyTheTopDocumentsArrivalIsPassedOnAsTheTopDocumentComplete) {
  IDispatch* target = nullptr;
  Page(&target);
  int completed = 0;
  platform::win32::WindowRequests requests;
  requests.topComplete = [&] { ++completed; };
  // A second sink beside the fixture's own, because the requests are handed over when a sink is
  // constructed. Adopt takes over the first reference, so it is released at the end of the test,
  // before the live objects are counted.
  auto own = ComPtr<platform::win32::BrowserEvents>::Adopt(
      new platform::win32::BrowserEvents(*Form6->WebBrowser1, requests));
  ComPtr<IUnknown> identity;
  backend.root->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.Put()));
  own->FollowDocuments(&hold, identity.Get());
  // The events go to this sink by name; the shorter form of Fire would send them to the fixture's
  // sink, which has no such callback.
  Fire(*own.Get(), platform::win32::kDocumentComplete, frame.Get());
  EXPECT_EQ(completed, 0) << "a frame's document";
  Fire(*own.Get(), platform::win32::kNavigateComplete2, control);
  EXPECT_EQ(completed, 0) << "committed, not yet there";
  Fire(*own.Get(), platform::win32::kDocumentComplete, control);
  EXPECT_EQ(completed, 1);
}

// The donation page's document mode, and what the status bar says of an old one.
TEST(DocumentMode, OnlyADonationPageInAModeOlderThanTheNewestIsNamedWithWhatToSet) {
  using platform::win32::ElementCall;
  // The page is recognised by the elements the donation's steps name, not by its address: the same
  // fake page with the steps of another button counts as no donation page.
  const std::vector<ElementCall> donation = {{u"btnDoarDocumento", 0, u"click"},
                                             {u"chaveAcesso", 0, u"focus"}};
  const std::vector<ElementCall> elsewhere = {{u"outroBotao", 0, u"click"}};
  const struct {
    const char* name;
    // Without a value the fake page has no such property at all, which is how a document that
    // knows no modes looks. The answer is then no mode, not zero.
    std::optional<double> mode;
    std::vector<ElementCall> calls;
    std::optional<int> expected;
  } cases[] = {
      {"the donation page in the IE7 mode", 7.0, donation, 7},
      {"the donation page in the newest mode", 11.0, donation, 11},
      {"another page", 7.0, elsewhere, std::nullopt},
      {"a document without the property", std::nullopt, donation, std::nullopt},
  };
  for (const auto& c : cases) {
    auto page = MakePage({}, {}, {}, c.mode);
    // The mode is returned even when it is the newest one, 11. Whether there is anything to say
    // about it is decided by the notice, which is empty for 11.
    EXPECT_EQ(platform::win32::DonationPageDocumentMode(platform::win32::WrapDispatch(page.Get()),
                                                        c.calls),
              c.expected)
        << c.name;
  }
  journal.clear();
  // Just the parts the user needs in order to act are looked for, so the wording around them can
  // change without breaking the test.
  const std::u16string notice = platform::win32::DocumentModeNotice(7, u"Varquelo.exe");
  for (const std::u16string part :
       {u"document mode 7", u"Varquelo.exe", u"11001",
        u"HKEY_CURRENT_USER\\Software\\Microsoft\\Internet", u"FEATURE_BROWSER_EMULATION"}) {
    EXPECT_NE(notice.find(part), std::u16string::npos) << toolkit::UnicodeToUtf8(part);
  }
  EXPECT_EQ(platform::win32::DocumentModeNotice(11, u"Varquelo.exe"), u"");
}

}  // namespace
