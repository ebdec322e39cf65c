/*
 * Resolves the late-bound path Document, all, item, then click or focus, with one object per step,
 * and ends it in DocumentPage::Perform. A caller turns a member name into an id with GetIDOfName
 * and hands that id to Invoke on the same object, which returns the next object or, at the end, an
 * empty value. No element is looked up on the way: its name and index wait in the element object
 * until the click or focus. The objects hold the page weakly, so keeping them does not keep it
 * alive.
 */
#include "platform/gtk/DocumentChain.h"

#include <string>
#include <vector>

#include "toolkit/Types.h"

namespace platform::gtk {

using browser::DispatchPtr;
using browser::DispId;
using browser::OleVariant;
using browser::VarEmpty;
using toolkit::Exception;
using toolkit::UnicodeString;
using toolkit::UnicodeToUtf8;

namespace {

// The objects of the document chain. Their members are resolved by name; what reaches the
// page is carried out there, in order, when the key it belongs to arrives.
class ChainObject : public browser::IDispatchObject {
 public:
  explicit ChainObject(std::weak_ptr<DocumentPage> page) : page_(std::move(page)) {}

 protected:
  DocumentPage& Page() const {
    // This lock ends with the function, so the returned reference relies on another owner keeping
    // the page alive: use it at once and do not store it.
    auto page = page_.lock();
    if (!page) throw Exception(u"The page is no longer available");
    return *page;
  }
  std::weak_ptr<DocumentPage> page_;

  [[noreturn]] static void UnknownName(const UnicodeString& name) {
    throw Exception(u"Unknown name: " + name);
  }
  static void RequireFlags(std::uint16_t flags, std::uint16_t wanted) {
    // One shared bit is enough, so a call flagged as both method and property get passes either
    // check.
    if ((flags & wanted) == 0) throw Exception(u"Member not found");
  }
};

class ElementObject : public ChainObject {
 public:
  ElementObject(std::weak_ptr<DocumentPage> page, std::string name, std::int32_t index)
      : ChainObject(std::move(page)), name_(std::move(name)), index_(index) {}
  DispId GetIDOfName(const UnicodeString& name) override {
    // Invoke tells the two ids apart by comparing with 1 alone, so a third member needs a change
    // there too.
    if (browser::SameMemberName(name, u"click")) return 1;
    if (browser::SameMemberName(name, u"focus")) return 2;
    UnknownName(name);
  }
  OleVariant Invoke(DispId member, std::uint16_t flags, const std::vector<OleVariant>& args,
                    bool wantResult) override {
    RequireFlags(flags, browser::DispatchMethod);
    if (!args.empty()) throw Exception(u"Invalid number of parameters");
    // Perform returns nothing, so a caller wanting a result is refused before the page is touched.
    if (wantResult) throw Exception(u"The page's answer cannot be waited for");
    Page().Perform({toolkit::Utf8ToUnicode(name_), index_, member == 1 ? u"click" : u"focus"});
    return VarEmpty{};
  }

 private:
  std::string name_;
  std::int32_t index_;
};

class AllObject : public ChainObject {
 public:
  using ChainObject::ChainObject;
  DispId GetIDOfName(const UnicodeString& name) override {
    if (browser::SameMemberName(name, u"item")) return 1;
    UnknownName(name);
  }
  OleVariant Invoke(DispId, std::uint16_t flags, const std::vector<OleVariant>& args,
                    bool) override {
    RequireFlags(flags, browser::DispatchMethod);
    if (args.empty() || args.size() > 2) throw Exception(u"Invalid number of parameters");
    const auto* name = std::get_if<UnicodeString>(&args[0]);
    if (!name) throw Exception(u"Type mismatch");
    // item("a") gives index 0 and item("a", 2) gives 2; an index of another variant type is
    // refused, not converted.
    std::int32_t index = 0;
    if (args.size() == 2) {
      const auto* given = std::get_if<std::int32_t>(&args[1]);
      if (!given) throw Exception(u"Type mismatch");
      index = *given;
    }
    return DispatchPtr(std::make_shared<ElementObject>(page_, UnicodeToUtf8(*name), index));
  }
};

class DocumentObject : public ChainObject {
 public:
  using ChainObject::ChainObject;
  DispId GetIDOfName(const UnicodeString& name) override {
    if (browser::SameMemberName(name, u"all")) return 1;
    UnknownName(name);
  }
  OleVariant Invoke(DispId, std::uint16_t flags, const std::vector<OleVariant>&, bool) override {
    RequireFlags(flags, browser::DispatchPropertyGet);
    return DispatchPtr(std::make_shared<AllObject>(page_));
  }
};

class ControlObject : public ChainObject {
 public:
  using ChainObject::ChainObject;
  DispId GetIDOfName(const UnicodeString& name) override {
    if (browser::SameMemberName(name, u"Document")) return 1;
    UnknownName(name);
  }
  // Page() throws once the page is gone, so this step notices that at once, while "all" and "item"
  // still hand out objects.
  OleVariant Invoke(DispId, std::uint16_t flags, const std::vector<OleVariant>&, bool) override {
    RequireFlags(flags, browser::DispatchPropertyGet);
    // Before the first page arrives there is no document to hand out.
    if (!Page().HasDocument()) return VarEmpty{};
    return DispatchPtr(std::make_shared<DocumentObject>(page_));
  }
};

}  // namespace

DispatchPtr NewControlDispatch(std::weak_ptr<DocumentPage> page) {
  return std::make_shared<ControlObject>(std::move(page));
}

}  // namespace platform::gtk
