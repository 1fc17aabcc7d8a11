// The station picture's download and decoding against the loopback servers: pictures made
// by the test and served by the fake HTTP server, Icecast's own PNG through nginx for the
// redirect chains and TLS.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <string>

#include "picture_fetch.h"
#include "support/test_env.h"

namespace {

// A 1 x 1 GIF whose one pixel is red (Qt reads GIF but cannot write it).
const QByteArray kRedGif = QByteArray::fromHex("474946383961010001008000"
                                               "00ff0000000000"
                                               "2c00000000010001000002024401003b");

// Gives each test a folder of its own for the files its fake server sends. The servers are locals
// of the test bodies, so they are gone before the fixture removes the folder.
class PictureFetch : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with a folder that
    // was not created.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // A 6 x 4 red picture in the format, as a file; its path.
    std::string SavePicture(const char* name, const char* format) const {
        // Width and height differ so that a mix-up of the two would show in the size checks.
        QImage picture(6, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString path = dir_.filePath(QString::fromUtf8(name));
        // The format is passed explicitly, so the file name's ending does not choose it.
        // ASSERT_TRUE cannot be used in a function that returns a value; after a failed save the
        // test goes on and the path is still returned.
        EXPECT_TRUE(picture.save(path, format)) << format;
        return path.toStdString();
    }

    std::string SaveBytes(const char* name, const QByteArray& bytes) const {
        const QString path = dir_.filePath(QString::fromUtf8(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The bytes may still sit in QFile's buffer here. The file closes when the function
        // returns, so they are on disk before a server is asked for them.
        file.write(bytes);
        return path.toStdString();
    }

    QTemporaryDir dir_;
};

// Leaves room for lossy formats: JPEG need not give back exactly 255, 0, 0.
bool IsRed(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

// Each route claims to be text/plain and one PNG is named .jpg, so a fetch or decoder that trusted
// the type or the name would fail.
TEST_F(PictureFetch, FormatsAreRecognisedByContent) {
    const struct {
        const char* path;
        std::string file;
        int width, height;
    } cases[] = {
        {"/station.png", SavePicture("p.png", "PNG"), 6, 4},
        {"/station.jpg", SavePicture("p.jpg", "JPEG"), 6, 4},
        {"/station.bmp", SavePicture("p.bmp", "BMP"), 6, 4},
        {"/station.webp", SavePicture("p.webp", "WEBP"), 6, 4},
        {"/station.gif", SaveBytes("p.gif", kRedGif), 1, 1},
        // Names and types say nothing: the bytes decide.
        {"/png-named.jpg", SavePicture("q.png", "PNG"), 6, 4},
    };
    std::string routes = "{";
    for (const auto& c : cases) {
        // The text starts as "{", so a size above 1 means a route is already there and a comma
        // must come first.
        routes += std::string(routes.size() > 1 ? "," : "") + "\"" + c.path +
                  "\": {\"headers\": [[\"Content-Type\", \"text/plain\"]], \"body_file\": \"" +
                  c.file + "\"}";
    }
    testenv::FakeHttpServer server(routes + "}");
    ASSERT_NE(server.Port(), 0);
    for (const auto& c : cases) {
        const std::optional<QByteArray> bytes = FetchStationPicture(server.Url(c.path));
        // Stops the test before the optional is dereferenced below.
        ASSERT_TRUE(bytes.has_value()) << c.path;
        const QImage picture = DecodeStationPicture(*bytes);
        ASSERT_FALSE(picture.isNull()) << c.path;
        EXPECT_EQ(picture.width(), c.width) << c.path;
        EXPECT_EQ(picture.height(), c.height) << c.path;
        EXPECT_TRUE(IsRed(picture.pixel(0, 0))) << c.path;
    }
}

// Fetching and decoding are judged apart: a 200 answer counts as fetched whatever its body, so the
// HTML page and the empty body come back as bytes and fail only in decoding.
TEST_F(PictureFetch, AnswersOtherThanAWholePicture) {
    const std::string png = SavePicture("p.png", "PNG");
    // 1 << 20 is 1,048,576 bytes. Sent 16 times it makes 16,777,216, exactly the cap; the over-cap
    // route puts one byte more in front and must yield nothing rather than a shortened body.
    const std::string mebibyte = SaveBytes("mib", QByteArray(1 << 20, 'x'));
    testenv::FakeHttpServer server(R"({
      "/404": {"status_line": "HTTP/1.1 404 Not Found", "body_file": ")" +
                                   png + R"("},
      "/203": {"status_line": "HTTP/1.1 203 Non-Authoritative Information", "body_file": ")" +
                                   png + R"("},
      "/text": {"body_text": "<html>no picture</html>"},
      "/empty": {"content_length": true},
      "/chain16": {"redirect_chain": 16, "body_file": ")" +
                                   png + R"("},
      "/chain17": {"redirect_chain": 17, "body_file": ")" +
                                   png + R"("},
      "/cap": {"body_file": ")" + mebibyte +
                                   R"(", "body_repeat": 16, "content_length": true},
      "/over-cap": {"body_hex": "00", "body_file": ")" +
                                   mebibyte + R"(", "body_repeat": 16},
      "/endless": {"body_file": ")" +
                                   mebibyte + R"(", "body_forever": true},
      "/stall": {"body_file": ")" + png +
                                   R"(", "body_repeat": 4, "stall_after": 100}})");
    ASSERT_NE(server.Port(), 0);
    const struct {
        const char* path;
        bool fetched;
        bool decoded;
    } cases[] = {
        {"/404", false, false},     {"/203", false, false}, // only 200 counts
        {"/text", true, false},     {"/empty", true, false},  {"/chain16", true, true},
        {"/chain17", false, false}, {"/cap", true, false},    {"/over-cap", false, false},
        {"/endless", false, false}, {"/stall", false, false}, // ends by the read time-out
    };
    // The checks are not fatal, so one wrong row does not hide the others. Only fetched bytes are
    // decoded.
    for (const auto& c : cases) {
        const std::optional<QByteArray> bytes = FetchStationPicture(server.Url(c.path));
        EXPECT_EQ(bytes.has_value(), c.fetched) << c.path;
        if (bytes) {
            EXPECT_EQ(!DecodeStationPicture(*bytes).isNull(), c.decoded) << c.path;
        }
    }
    // The table shows only that something came back for this route. The size shows that the full
    // 16 MiB arrived and ties the constant to that number.
    EXPECT_EQ(FetchStationPicture(server.Url("/cap"))->size(),
              static_cast<qsizetype>(kStationPictureMaxBytes));
}

// The "*" route answers whatever path is asked for, so a refusal below cannot come from an unknown
// path.
TEST_F(PictureFetch, OnlyHttpAndHttpsAreFetched) {
    const std::string png = SavePicture("p.png", "PNG");
    testenv::FakeHttpServer server(R"({"*": {"body_file": ")" + png + R"("}})");
    ASSERT_NE(server.Port(), 0);
    // Shared by the refused URLs and the accepted one, so the text before it is all that differs.
    // Apart from the file URL, which names an existing PNG, they point at a server that would
    // answer.
    const std::string hostAndPath = "127.0.0.1:" + std::to_string(server.Port()) + "/p.png";
    for (const std::string& url :
         {"file://" + png, "ftp://" + hostAndPath, "gopher://" + hostAndPath, hostAndPath,
          " http://" + hostAndPath, "http:/" + hostAndPath}) {
        EXPECT_FALSE(FetchStationPicture(url).has_value()) << url;
    }
    // The refusals must happen before a request is sent. This has to stay ahead of the next fetch,
    // which does reach the server.
    EXPECT_TRUE(server.Requests().empty());
    // Schemes are case-insensitive.
    const std::optional<QByteArray> upper = FetchStationPicture("HTTP://" + hostAndPath);
    ASSERT_TRUE(upper.has_value());
    EXPECT_FALSE(DecodeStationPicture(*upper).isNull());
}

// Needs no fixture, since it saves no files. The limit of 16 redirects is checked again with real
// ones: 16 give the picture, 17 do not. The last row expects no picture from the untrusted TLS
// port, though its path is one that works elsewhere.
TEST(PictureFetchThroughNginx, RedirectsAndTls) {
    LORVANE_REQUIRE_ENV("LORVANE_NGINX_PORT");
    LORVANE_REQUIRE_ENV("LORVANE_NGINX_UNTRUSTED_TLS_PORT");
    // Icecast serves a PNG of its own; nginx passes it on under /icecast/.
    const struct {
        std::string url;
        bool picture;
    } cases[] = {
        {testenv::NginxUrl("/icecast/icecast.png"), true},
        {testenv::NginxUrl("/redirect/16/icecast/icecast.png"), true},
        {testenv::NginxUrl("/redirect/17/icecast/icecast.png"), false},
        {testenv::NginxUrl("/files/missing.png"), false},
        {testenv::NginxTlsUrl("/icecast/icecast.png"), true},
        {testenv::NginxTlsUrl("/redirect/3/icecast/icecast.png"), true},
        {"https://localhost:" + testenv::Env("LORVANE_NGINX_UNTRUSTED_TLS_PORT") +
             "/icecast/icecast.png",
         false},
    };
    for (const auto& c : cases) {
        const std::optional<QByteArray> bytes = FetchStationPicture(c.url);
        // A failed fetch and bytes that do not decode both count as no picture. The && also keeps
        // an empty optional from being dereferenced.
        EXPECT_EQ(bytes.has_value() && !DecodeStationPicture(*bytes).isNull(), c.picture) << c.url;
    }
}

} // namespace
