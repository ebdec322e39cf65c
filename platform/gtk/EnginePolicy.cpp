/*
 * Decides what a page may make the engine do. A response that would become a download is ignored,
 * and a download begun some other way is cancelled; both paths end in one notice that names the
 * file where a name can be found. The address checks look at the scheme without regard to case,
 * and a new window may also be empty. Nothing is kept between calls.
 */
#include "platform/gtk/EnginePolicy.h"

#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/Notice.h"
#include "toolkit/Translate.h"

namespace platform::gtk {

using toolkit::Tr;
namespace {

// The name a download would have had: the one the site suggests, else the address's last part.
std::string NameOf(const char* suggested, const char* uri) {
  if (suggested && *suggested) return suggested;
  if (!uri) return {};
  std::string text = uri;
  // The query and fragment go first, since either may hold a slash of its own: /files/r.pdf?x=/b
  // gives r.pdf. An address ending in a slash gives an empty name, for which the notice has its
  // own wording.
  const auto end = text.find_first_of("?#");
  if (end != std::string::npos) text.resize(end);
  const auto slash = text.find_last_of('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

void NoticeRefused(const std::string& name) {
  ShowNotice(name.empty() ? Tr("A download was refused: this program saves no files")
                          // Translators: {} is the name of the file the page offered.
                          : Tr("A download was refused: this program saves no files ({})", {name}));
}

bool IsAttachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (!headers) return false;
  const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
  // Ten characters are compared, so that parameters may follow: "Attachment; filename=a.pdf"
  // counts, "inline" does not.
  return disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

}  // namespace

bool RefuseDownload(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  // False leaves the decision untouched, for the caller or the engine to take.
  if (webkit_response_policy_decision_is_mime_type_supported(decision) && !IsAttachment(response)) {
    return false;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  NoticeRefused(NameOf(webkit_uri_response_get_suggested_filename(response),
                       webkit_uri_response_get_uri(response)));
  return true;
}

void RefuseDownloads(WebKitWebContext* context) {
  g_signal_connect(
      context, "download-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
        // Should the engine get as far as choosing a file, it is told the choice is made.
        g_signal_connect(download, "decide-destination",
                         G_CALLBACK(+[](WebKitDownload* refused, gchar*, gpointer) -> gboolean {
                           webkit_download_cancel(refused);
                           return TRUE;
                         }),
                         nullptr);
        webkit_download_set_allow_overwrite(download, FALSE);
        webkit_download_cancel(download);
        WebKitURIRequest* request = webkit_download_get_request(download);
        // No suggested name is passed, so the notice shows the last part of the address.
        NoticeRefused(NameOf(nullptr, request ? webkit_uri_request_get_uri(request) : nullptr));
      }),
      nullptr);
}

bool PageMayOpen(const std::string& uri) {
  // Null when the text has no valid scheme, as with an empty or relative address; the page may not
  // open it then.
  GMemory<char> scheme(g_uri_parse_scheme(uri.c_str()));
  if (!scheme.get()) return false;
  return g_ascii_strcasecmp(scheme.get(), "http") == 0 ||
         g_ascii_strcasecmp(scheme.get(), "https") == 0;
}

bool PageMayOpenWindow(const std::string& uri) {
  // The blank address must match as a whole: with a fragment behind it, it falls to the scheme
  // check and fails.
  return uri.empty() || g_ascii_strcasecmp(uri.c_str(), "about:blank") == 0 || PageMayOpen(uri);
}

}  // namespace platform::gtk
