#include "platform/logon_option.h"
#include "log/text_encoding.h"

// The low-level DES calls are the only way to run single DES without loading
// OpenSSL's legacy provider; the cipher exists so that files written by earlier
// versions still decipher.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "platform/app_config.h"
#include "platform/ini_file.h"
#include "platform/settings_store.h"
#include "platform/string_util.h"

namespace velmora {

namespace {

// Code points of UTF-8 text; a byte that does not start a valid sequence is
// taken as the code point of the same value.
std::vector<char32_t> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
    if (c >= 0xF8) extra = 0;
    char32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    bool ok = i + extra < text.size() || extra == 0;
    for (int k = 1; ok && k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok) {
      out.push_back(c);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}


// The DES key schedule of a key text: the MD5 digest of the first n bytes of
// the text's UTF-16LE code units (n = its number of characters), written as 32
// upper-case hex digits, of which the first 8 are the key bytes.
DES_key_schedule KeySchedule(std::string_view keyText) {
  std::vector<unsigned char> utf16;
  const std::vector<char32_t> chars = DecodeUtf8(keyText);
  for (char32_t cp : chars) {
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      const char16_t hi = static_cast<char16_t>(0xD800 + (v >> 10));
      const char16_t lo = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
      for (char16_t u : {hi, lo}) {
        utf16.push_back(static_cast<unsigned char>(u & 0xFF));
        utf16.push_back(static_cast<unsigned char>(u >> 8));
      }
    } else {
      utf16.push_back(static_cast<unsigned char>(cp & 0xFF));
      utf16.push_back(static_cast<unsigned char>((cp >> 8) & 0xFF));
    }
  }
  const size_t hashed = std::min(utf16.size(), chars.size());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  if (EVP_Digest(utf16.data(), hashed, digest, &digestSize, EVP_md5(), nullptr) != 1 ||
      digestSize != 16) {
    throw EPasswordCipherError("Error: can not compute the password key digest");
  }
  static const char kUpperHex[] = "0123456789ABCDEF";
  DES_cblock key;
  for (int i = 0; i < 4; ++i) {
    key[2 * i] = static_cast<unsigned char>(kUpperHex[digest[i] >> 4]);
    key[2 * i + 1] = static_cast<unsigned char>(kUpperHex[digest[i] & 0x0F]);
  }
  DES_key_schedule schedule;
  DES_set_key_unchecked(&key, &schedule);
  return schedule;
}


}  // namespace

namespace {

// Passwords with a character above U+00FF cannot keep one byte per character:
// their UTF-8 bytes are enciphered instead, and the text carries this mark in
// front of the hex digits (which a password of the one-byte form never has).
constexpr std::string_view kUtf8CipherMark = "utf8:";

std::string EncipherBytes(std::vector<unsigned char>& data, std::string_view key) {
  while (data.size() % 8 != 0) data.push_back(0);
  DES_key_schedule schedule = KeySchedule(key);
  static const char kLowerHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (size_t block = 0; block < data.size(); block += 8) {
    DES_cblock in;
    DES_cblock cipher;
    std::memcpy(in, &data[block], 8);
    DES_ecb_encrypt(&in, &cipher, &schedule, DES_ENCRYPT);
    for (unsigned char b : cipher) {
      out.push_back(kLowerHex[b >> 4]);
      out.push_back(kLowerHex[b & 0x0F]);
    }
  }
  OPENSSL_cleanse(data.data(), data.size());
  return out;
}

std::vector<unsigned char> DecipherBytes(std::string_view cipherText, std::string_view key) {
  std::vector<unsigned char> bytes;
  bytes.reserve(cipherText.size() / 2);
  for (size_t i = 0; i + 1 < cipherText.size(); i += 2) {
    const int hi = HexDigitValue(cipherText[i]);
    const int lo = HexDigitValue(cipherText[i + 1]);
    if (hi < 0 || lo < 0) throw EPasswordCipherError("Error: not a Hex String");
    bytes.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  if (cipherText.size() % 2 != 0 && HexDigitValue(cipherText.back()) < 0) {
    throw EPasswordCipherError("Error: not a Hex String");
  }
  DES_key_schedule schedule = KeySchedule(key);
  std::vector<unsigned char> plain;
  for (size_t block = 0; block + 8 <= bytes.size(); block += 8) {
    DES_cblock in;
    DES_cblock out;
    std::memcpy(in, &bytes[block], 8);
    DES_ecb_encrypt(&in, &out, &schedule, DES_DECRYPT);
    plain.insert(plain.end(), out, out + 8);
    OPENSSL_cleanse(out, sizeof out);
  }
  while (!plain.empty() && plain.back() == 0) plain.pop_back();
  return plain;
}

}  // namespace

std::string EncryptPassword(std::string_view password, std::string_view key) {
  if (password.empty()) return {};
  const std::vector<char32_t> chars = DecodeUtf8(password);
  if (chars.back() == 0) throw EPasswordCipherError("Error: the last char is NULL char.");
  const bool oneByte = std::all_of(chars.begin(), chars.end(), [](char32_t cp) { return cp <= 0xFF; });
  std::vector<unsigned char> data;
  data.reserve(password.size() + 8);
  if (oneByte) {
    for (char32_t cp : chars) data.push_back(static_cast<unsigned char>(cp));
    return EncipherBytes(data, key);
  }
  for (char32_t cp : chars) {
    std::string utf8;
    AppendUtf8(utf8, cp);
    data.insert(data.end(), utf8.begin(), utf8.end());
  }
  return std::string(kUtf8CipherMark) + EncipherBytes(data, key);
}

std::string DecryptPassword(std::string_view cipherText, std::string_view key) {
  if (cipherText.empty()) return {};
  const bool utf8 = cipherText.substr(0, kUtf8CipherMark.size()) == kUtf8CipherMark;
  if (utf8) cipherText.remove_prefix(kUtf8CipherMark.size());
  std::vector<unsigned char> bytes = DecipherBytes(cipherText, key);
  std::string plain;
  if (utf8) {
    plain.assign(bytes.begin(), bytes.end());
  } else {
    for (unsigned char b : bytes) AppendUtf8(plain, b);
  }
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return plain;
}

std::string PasswordKey() { return GetAppConfig().PasswordKey; }

std::string EncryptPassword(std::string_view password) {
  return EncryptPassword(password, PasswordKey());
}

std::string DecryptPassword(std::string_view cipherText) {
  return DecryptPassword(cipherText, PasswordKey());
}

bool LogonTextToBool(std::string_view text) {
  std::string t(text);
  t.erase(0, t.find_first_not_of(" \t"));
  t.erase(t.find_last_not_of(" \t") + 1);
  std::string lower = t;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "true") return true;
  if (t.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  return end != nullptr && *end == '\0' && v != 0;
}

namespace {

class IniLogonStore : public TLogonStore {
 public:
  IniLogonStore(const std::string& fileName, std::string section, bool forWriting)
      : section_(std::move(section)), forWriting_(forWriting) {
    if (forWriting_) RestrictFileToOwner(fileName);
    file_ = IniFile(std::filesystem::path(fileName));
  }
  ~IniLogonStore() override {
    try {
      Flush();
    } catch (...) {
    }
  }
  bool ValueExists(const std::string& name) override { return file_.ValueExists(section_, name); }
  std::string ReadString(const std::string& name, const std::string& fallback) override {
    return file_.ReadString(section_, name, fallback);
  }
  bool ReadBool(const std::string& name, bool fallback) override {
    return file_.ReadBool(section_, name, fallback);
  }
  int ReadInteger(const std::string& name, int fallback) override {
    return file_.ReadInteger(section_, name, fallback);
  }
  void WriteString(const std::string& name, const std::string& value) override {
    file_.WriteString(section_, name, value);
    dirty_ = true;
  }
  void WriteBool(const std::string& name, bool value) override {
    file_.WriteBool(section_, name, value);
    dirty_ = true;
  }
  void WriteInteger(const std::string& name, int value) override {
    file_.WriteInteger(section_, name, value);
    dirty_ = true;
  }
  void Flush() override {
    if (forWriting_ && dirty_) {
      file_.Save();
      dirty_ = false;
    }
  }

 private:
  IniFile file_;
  std::string section_;
  bool forWriting_;
  bool dirty_ = false;
};

// An entry of the settings store. Values are read at opening and written in
// one change at Flush, merged with the values the entry already holds.
class RegistryLogonStore : public TLogonStore {
 public:
  explicit RegistryLogonStore(std::string key) : key_(std::move(key)) {
    values_ = store_.Values(key_);
  }
  ~RegistryLogonStore() override {
    try {
      Flush();
    } catch (...) {
    }
  }
  bool ValueExists(const std::string& name) override { return Find(name) != nullptr; }
  std::string ReadString(const std::string& name, const std::string& fallback) override {
    const std::string* v = Find(name);
    return v != nullptr ? *v : fallback;
  }
  bool ReadBool(const std::string& name, bool fallback) override {
    const std::string* v = Find(name);
    if (v == nullptr) return fallback;
    const auto n = ParseIniInteger(*v);
    return n ? *n != 0 : LogonTextToBool(*v);
  }
  int ReadInteger(const std::string& name, int fallback) override {
    const std::string* v = Find(name);
    if (v == nullptr) return fallback;
    const auto n = ParseIniInteger(*v);
    return n ? static_cast<int>(*n) : fallback;
  }
  void WriteString(const std::string& name, const std::string& value) override {
    if (std::string* v = Find(name)) {
      *v = value;
    } else {
      values_.emplace_back(name, value);
    }
    dirty_ = true;
  }
  void WriteBool(const std::string& name, bool value) override { WriteString(name, value ? "1" : "0"); }
  void WriteInteger(const std::string& name, int value) override {
    WriteString(name, std::to_string(value));
  }
  void Flush() override {
    if (!dirty_) return;
    const std::filesystem::path file = store_.FileName();
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    RestrictFileToOwner(file.string());
    store_.ReplaceValues(key_, values_);
    dirty_ = false;
  }

 private:
  std::string* Find(const std::string& name) {
    for (auto& entry : values_) {
      if (EqualsIgnoreCase(entry.first, name)) return &entry.second;
    }
    return nullptr;
  }

  SettingsStore store_;
  std::string key_;
  std::vector<std::pair<std::string, std::string>> values_;
  bool dirty_ = false;
};

}  // namespace

std::unique_ptr<TLogonStore> OpenRegistryLogonStore(const std::string& keyPath) {
  return std::make_unique<RegistryLogonStore>(keyPath);
}

std::vector<std::string> TLogonOption::RecentEntries() const {
  SettingsStore store;
  std::vector<std::string> entries;
  for (const std::string& sub : store.SubKeys(RegistryKey())) {
    if (EqualsIgnoreCase(sub, "LastTime")) continue;
    std::string name = sub;
    for (const std::string& marker : {std::string("//"), std::string("_$slash$_")}) {
      size_t pos = 0;
      while ((pos = name.find(marker, pos)) != std::string::npos) {
        name.replace(pos, marker.size(), "\\");
        pos += 1;
      }
    }
    entries.push_back(name);
  }
  return entries;
}

std::string TLogonOption::LastEntry(const std::string& role) const {
  SettingsStore store;
  return store.ReadString(RegistryKey(), "Last" + role + "Server", "");
}

void TLogonOption::SetLastEntry(const std::string& entryName, const std::string& role) {
  SettingsStore store;
  store.WriteString(RegistryKey(), "Last" + role + "Server", entryName);
}

std::unique_ptr<TLogonStore> OpenIniLogonStore(const std::string& fileName,
                                               const std::string& section, bool forWriting) {
  return std::make_unique<IniLogonStore>(fileName, section, forWriting);
}

void TLogonOption::LoadFromIni(const std::string& fileName, const std::string& section) {
  auto store = OpenIniLogonStore(fileName, section, false);
  savePassword_ = store->ReadBool("SavePassword", false);
  passwordEncrypted_ = store->ReadBool("PasswordEncrypted", false);
  const std::string stored = store->ReadString("Password", "");
  password_ = passwordEncrypted_ && !stored.empty() ? DecryptPassword(stored) : stored;
}

void TLogonOption::SaveToIni(const std::string& fileName, const std::string& section) {
  auto store = OpenIniLogonStore(fileName, section, true);
  store->WriteBool("SavePassword", savePassword_);
  store->WriteBool("PasswordEncrypted", true);
  store->WriteString("Password", password_.empty() ? std::string() : EncryptPassword(password_));
  store->Flush();
}

void TLogonOption::LoadFromRegistry(const std::string& entryName) {
  auto store = OpenRegistryLogonStore(EntryKey(entryName));
  savePassword_ = store->ReadBool("Save Password", false);
  passwordEncrypted_ = store->ReadBool("PasswordEncrypted", false);
  const std::string stored = store->ReadString("Password", "");
  password_ = passwordEncrypted_ && !stored.empty() ? DecryptPassword(stored) : stored;
}

void TLogonOption::SaveToRegistry(const std::string& entryName) {
  auto store = OpenRegistryLogonStore(EntryKey(entryName));
  store->WriteBool("Save Password", savePassword_);
  store->WriteBool("PasswordEncrypted", true);
  store->WriteString("Password", savePassword_ && !password_.empty() ? EncryptPassword(password_)
                                                                     : std::string());
  store->Flush();
}

std::string TLogonOption::EntryKey(const std::string& entryName) const {
  std::string name;
  for (char c : entryName) {
    if (c == '\\') {
      name += "//";
    } else {
      name.push_back(c);
    }
  }
  return RegistryKey() + "\\" + name;
}

void RestrictFileToOwner(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fchmod(fd, 0600);
    ::close(fd);
  }
}

}  // namespace velmora
