/*
 * Plays every remote service of start-up on two local test servers. The constructor points each
 * environment override at them and scripts a default answer per path. answer() registers each
 * response and records it in answers_, so that change_answer can later alter a recorded answer and
 * serve it again. The destructor removes the overrides. Paths set directly with a server's on()
 * are not recorded, so change_answer cannot reach them.
 */
#include "tests/config/fake_remote_services.h"

#include <cstdlib>

#include "services/web_pieces.h"
#include "text/text_encoding.h"

namespace vokalin::testing {
namespace {

// The overrides the constructor sets, all removed by the destructor so that no later test reaches
// a closed server.
constexpr const char* VARIABLES[] = {"VOKALIN_CONNECTIVITY_URL",
                                     "VOKALIN_CONFIG_URL",
                                     "VOKALIN_SPACE_NAME",
                                     "VOKALIN_DIRECTORY_DOMAIN",
                                     "VOKALIN_DIRECTORY_LISTING_HOST",
                                     "VOKALIN_NOTE_SHARE_URL",
                                     "VOKALIN_NOTE_API_HOST"};

}  // namespace

FakeRemoteServices::FakeRemoteServices() {
    const std::string port = std::to_string(http.port());
    setenv("VOKALIN_CONNECTIVITY_URL", http.url("/generate_204").c_str(), 1);
    setenv("VOKALIN_CONFIG_URL", http.url("/raw/vokalin.txt").c_str(), 1);
    setenv("VOKALIN_SPACE_NAME", "space", 1);
    // Hosts are built as the space name plus this domain, which gives "space.localhost:" and the
    // port.
    setenv("VOKALIN_DIRECTORY_DOMAIN", (".localhost:" + port).c_str(), 1);
    setenv("VOKALIN_DIRECTORY_LISTING_HOST", ("127.0.0.1:" + port).c_str(), 1);
    setenv("VOKALIN_NOTE_SHARE_URL", http.url("/s/share1").c_str(), 1);
    // The note API is the only address on the HTTPS server.
    setenv("VOKALIN_NOTE_API_HOST", ("127.0.0.1:" + std::to_string(https.port())).c_str(), 1);

    // A 204 answer carries no body.
    ScriptedResponse no_content;
    no_content.status = 204;
    no_content.reason = "No Content";
    answer(http, "/generate_204", no_content);
    // Three hidden inputs that the login form posts back.
    answer(http, "/",
           page("<input type=\"hidden\" name=\"__VIEWSTATE\" id=\"__VIEWSTATE\" "
                "value=\"/wEP+a=\" /><input name=\"__VIEWSTATEGENERATOR\" "
                "id=\"__VIEWSTATEGENERATOR\" value=\"C2EE\" /><input "
                "id=\"__EVENTVALIDATION\" value=\"x y\" />"));
    // The login page embeds the token in a script object, from which the login reads it.
    answer(http, "/login.aspx", page("var f={_dlmc:'space',_dlmm:'" + token + "',z:1};"));
    // Gives the searched directory the id 7 and sets the session cookie that the file listing must
    // send back.
    answer(http, "/f_ht/ajcx/ml.aspx",
           page(to_utf8(gbk("{\"zxrs\":\"12\",\"h\":\"<ul><li id=\"ml_5\">其他</li>"
                            "<li id=\"ml_7\">某某软件更新</li></ul>\"}")),
                {{"Set-Cookie", "ASP.NET_SessionId=s1; path=/"}}));
    // The first entry has a different name; the wanted file's href is "javascript:;", so its
    // address comes from data-url.
    answer(http, "/f_ht/ajcx/wj.aspx",
           page(to_utf8(gbk("<li><a href=\"/file/0\">说明.txt</a></li>"
                            "<li><a href=\"javascript:;\" data-url=\"" +
                            http.url("/file/1") + "\">Vokalin基础版.txt</a></li>"))));
}

FakeRemoteServices::~FakeRemoteServices() {
    for (const char* name : VARIABLES) unsetenv(name);
}

// The document is returned as UTF-8; callers convert it with gbk() where a source serves GBK.
std::string FakeRemoteServices::document(const std::string& latest_version,
                                         const std::string& source) {
    return "<ADMIN>\n软件名称=\"Vokalin\" 最新版本=\"" + latest_version +
           "\" 软件公告=\"欢迎\" node地址=\"" + source + "\"\n</ADMIN>";
}

void FakeRemoteServices::primary(std::string body) {
    answer(http, "/raw/vokalin.txt", page(std::move(body)));
}

void FakeRemoteServices::directory_copy(std::string body) {
    answer(http, "/file/1", page(std::move(body)));
}

// The share link answers with a 302 whose Location carries the note id N1, and the API path for N1
// returns the content escaped as a JSON string.
void FakeRemoteServices::note_content(const std::string& utf8_content) {
    answer(http, "/s/share1", TestHttpServer::redirect(302, "https://127.0.0.1/noteshare?id=N1"));
    answer(
        https, "/yws/api/note/N1",
        page("{\"p\":\"/s1\",\"content\":" + services::json_text(utf8_content) + ",\"tl\":\"x\"}"));
}

// Changes the stored copy and registers it again on the server that first served it; a path never
// recorded is ignored.
void FakeRemoteServices::change_answer(const std::string& path,
                                       const std::function<void(ScriptedResponse&)>& change) {
    for (auto& [server, served_path, response] : answers_) {
        if (served_path != path) continue;
        change(response);
        server->on(path, response);
        return;
    }
}

void FakeRemoteServices::answer(TestHttpServer& server, const std::string& path,
                                ScriptedResponse response) {
    // Registered before the record is updated, because the response is moved into the record
    // afterwards.
    server.on(path, response);
    for (auto& [known_server, known_path, known] : answers_) {
        if (known_path == path) {
            known = std::move(response);
            return;
        }
    }
    answers_.emplace_back(&server, path, std::move(response));
}

}  // namespace vokalin::testing
