#include "shell/soundnews.h"

#include "shell/linewriter.h"
#include "shell/playernews.h"

void TellSoundOutput(const platform::audio::OutputNews& news, TLineWriter& errors) {
  static constexpr const char* kScreen[] = {
      "サウンドを出力できません。音なしで続けます。",
      "サウンドの出力が途切れました。再接続を試みています。",
      "サウンドの出力を再開しました。",
  };
  errors.Post("qorm: sound: " + news.reason);
  PostNotice(kScreen[news.kind], kSoundTopic);
}
