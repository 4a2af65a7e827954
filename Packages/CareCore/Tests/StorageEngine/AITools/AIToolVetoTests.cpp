#include "StorageEngine/AITools/AIToolVeto.h"

#include <vector>

#include <gtest/gtest.h>

#include "Base/Stopwatch.h"
#include "Support/TemporaryFolder.h"

namespace tidyro {
namespace {

using namespace std::string_literals;

std::string wide(std::string_view text, std::size_t zerosBefore, std::size_t zerosBehind) {
    std::string made;
    for (const char byte : text) {
        made.append(zerosBefore, '\0').append(1, byte).append(zerosBehind, '\0');
    }
    return made;
}

TEST(AIToolVeto, SeesTheWordsOfConversationsAndCredentialsInEveryForm) {
    for (const std::string_view telling : {"session",
                                           "Sessions.d",
                                           "my_session-1.bak",
                                           "sessionId",
                                           "LastSession",
                                           "lastsession",
                                           "seSSion",
                                           "HTTPSession",
                                           "chat",
                                           "chatLog",
                                           "ChatHistory.json",
                                           "web-chats",
                                           "conversations",
                                           "history.cache",
                                           "Memories",
                                           "in_memory_1",
                                           "transcripts",
                                           "token",
                                           "accessTokens",
                                           "tokenizer",
                                           "auth",
                                           "AUTH.JSON",
                                           "oauth2",
                                           "Authentication",
                                           "authorization",
                                           "credentials",
                                           ".Credentials",
                                           "creds",
                                           "secrets",
                                           "key",
                                           "KEYS",
                                           "apiKey",
                                           "apikey",
                                           "id.key",
                                           "keychain",
                                           "SSHKey",
                                           "password.txt",
                                           "auth\u200Bs",
                                           "ses\u00ADsion",
                                           "s\u00E9ssion",
                                           "\uFF21\uFF55\uFF54\uFF48",
                                           "to\u212Aen",
                                           "se\u0301ssion",
                                           "\xFFsession\xFE",
                                           "caf\u00E9-Key",
                                           "historical",
                                           "memoryStore"}) {
        EXPECT_TRUE(AIToolVeto::hasTellingWord(telling)) << telling;
    }
    for (const std::string_view plain : {"",
                                         "cache",
                                         "index.json",
                                         "authors",
                                         "AUTHORS",
                                         "author",
                                         "keyboard",
                                         "keywords.txt",
                                         "monkey",
                                         "turkeys",
                                         "f_00012a_0",
                                         "changelog.md",
                                         "mcp-logs-files",
                                         "snapshot-zsh-12.sh",
                                         "codex_apps_tools",
                                         "remote_plugin_catalog",
                                         "caf\u00E9",
                                         "\xFF\xFE",
                                         "pack-1f.idx",
                                         "9f86d081-884c-4d65-9a2f-eaa0c55ad015.txt",
                                         "message",
                                         "Schl\u00FCssel"}) {
        EXPECT_FALSE(AIToolVeto::hasTellingWord(plain)) << plain;
    }
}

TEST(AIToolVeto, SeesWhatAFileHoldsHoweverItIsWritten) {
    const std::string spoken = R"({"type":"message","role":"user","content":"hi"})";
    const std::string deep = R"({"a":[{"b":{"c":[1,{"sessionId" )"
                             "\n\t : 4";
    for (const std::string& telling : {spoken,
                                       deep,
                                       "\xEF\xBB\xBF \n" + spoken,
                                       "{\"a\":1}\n{\"b\":2}\n" + spoken,
                                       "{\"a\":\"" + std::string(60'000, 'x') + "\",\"messages\":[",
                                       R"({"\u0072ole":1})"s,
                                       R"({"r\u006Fle" : null)"s,
                                       R"({"a":"{\"role\":\"user\"}"})"s,
                                       R"({"a":"{\"\\u0072ole\":1}"})"s,
                                       "{'role': 'user'}"s,
                                       R"({"system_prompt":"x"})"s,
                                       R"({"ACCESS-TOKEN":"x"})"s,
                                       R"({"openai_api_key":"x"})"s,
                                       "2026-09-01 10:00:00 [DEBUG] sent " + spoken,
                                       wide(spoken, 0, 1),
                                       wide(spoken, 1, 0),
                                       wide(spoken, 0, 3),
                                       "\xFF\xFE" + wide(spoken, 0, 1),
                                       "SQLite format 3\0rest"s,
                                       "\x37\x7F\x06\x82rest"s,
                                       "\x1F\x8B\x08rest"s,
                                       "\x28\xB5\x2F\xFDrest"s,
                                       "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA"s,
                                       "# mine\nexport OPENAI_API_KEY=sk-1\nDEBUG=1\n"s,
                                       "github.com:\n    user: ada\n    oauth_token: gho_1\n"s,
                                       "[default]\nsecret = 1"s}) {
        EXPECT_TRUE(AIToolVeto::hasTellingContents(telling)) << telling.substr(0, 80);
    }
    for (const std::string& plain :
         {""s, "{"s, "SQLite format"s, R"({"name":"x","author":"ada","version":"1:2"})"s,
          "the role: none"s, R"(["role","messages","token"])"s, R"({"level":"x","message":"y"})"s,
          "# Changelog\n\n- session: fixed\n"s, "alias ls='ls -F'\nexport PATH=/bin\n"s,
          "[core]\n\tbare = false\n[remote \"origin\"]\n\turl = https://x\n"s, "\x7F"s + "ELF\0\0"s,
          "PK\x03\x04rest"s, "\x78\x9C\x01"s, std::string(65'536, ':'), std::string(65'536, '"'),
          "\xFF\xFE"s, "::\"\":\"\\\":"s}) {
        EXPECT_FALSE(AIToolVeto::hasTellingContents(plain)) << plain.substr(0, 80);
    }
}

TEST(AIToolVeto, TakesTimeInProportionToTheLength) {
    // Each of these made a reader go back to the beginning at every colon.
    for (const std::string_view piece : {":", "\":", "'\":", "\" :", "a:", "\\\":", "\":'"}) {
        const auto seconds = [&](std::size_t size) {
            std::string text(1'000, 'a');
            while (text.size() < size) text += piece;
            const Stopwatch watch;
            (void)AIToolVeto::hasTellingContents(text);
            return watch.seconds();
        };
        (void)seconds(65'536);
        EXPECT_LT(seconds(16 * 65'536), 0.25) << piece; // squared it takes minutes
    }
}

struct VetoedFile : ::testing::Test {
    testing::TemporaryFolder place;
    AIToolRecognizer rule{.ruleID = "rule",
                          .title = "",
                          .group = AIToolArtifactGroup::disposableCache,
                          .category = CleanupCategory::regenerableCache,
                          .pattern = {"**"},
                          .extensions = {},
                          .consequence = ""};

    std::optional<AIToolVeto::Reason> reasonOf(const std::vector<std::string>& components) const {
        const auto folder = platform::FolderDescriptor::openRoot(place.path());
        return AIToolVeto::reason(rule, components, *folder, components.back());
    }
};

TEST_F(VetoedFile, StaysForItsNamesAndItsContents) {
    using enum AIToolVeto::Reason;
    place.file("a.bin", "nothing");
    place.file("b.bin", R"({"messages":[]})");
    place.file("my-key", "nothing");
    place.file("late", std::string(AIToolVeto::bytesLookedAt, ' ') + R"({"role":1})");
    place.link("link", "a.bin");
    place.pipe("pipe");
    EXPECT_EQ(reasonOf({"x", "a.bin"}), std::nullopt);
    EXPECT_EQ(reasonOf({"Chats", "a.bin"}), tellingName);
    EXPECT_EQ(reasonOf({"my-key"}), tellingName);
    EXPECT_EQ(reasonOf({"b.bin"}), tellingContents);
    EXPECT_EQ(reasonOf({"late"}), std::nullopt); // no more is looked at
    EXPECT_EQ(reasonOf({"link"}), unreadable);
    EXPECT_EQ(reasonOf({"gone"}), unreadable);
    EXPECT_EQ(reasonOf({"pipe"}), unreadable);
}

TEST_F(VetoedFile, IsExcusedByItsRuleOnlyAsFarAsThatGoes) {
    using enum AIToolVeto::Reason;
    place.file("session.json", R"({"sessionId":"1","messages":[],"token":{"type":"string"}})");
    place.file("tools.json", R"({"name":"f","inputSchema":{"role":{"type":"string"},"prompt":1}})");
    place.file("spoken.json", R"({"payload":{"role" : "user","content":[]}})");
    place.file("keys.json", R"({"access_token":"abcdefghijklmnopqrstuvwxyz"})");
    place.file("base.json", "SQLite format 3\0"s);
    rule.mayBeNamedLikeConversations = true;
    EXPECT_EQ(reasonOf({"session.json"}), tellingContents);
    rule.mayContainConversationKeys = true;
    EXPECT_EQ(reasonOf({"session.json"}), std::nullopt);
    EXPECT_EQ(reasonOf({"tools.json"}), std::nullopt);
    EXPECT_EQ(reasonOf({"spoken.json"}), tellingContents);
    EXPECT_EQ(reasonOf({"keys.json"}), tellingContents);
    EXPECT_EQ(reasonOf({"base.json"}), tellingContents);
    rule.mayBeNamedLikeConversations = false;
    EXPECT_EQ(reasonOf({"session.json"}), tellingName);
}

} // namespace
} // namespace tidyro
