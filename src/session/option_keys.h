#pragma once

// One table of keys per option group drives its saving, loading, comparing and
// describing. A table lists, in writing order, each key of the group:
//
//   {"LoadRows", Int(&TGroup::LoadRows, 0)},
//   KeyUnlessDefault("ItemWorkers", Int(&TGroup::ItemWorkers, 1, ClampItemWorkers)),
//
// The value part says which member holds the key, its default, how it is written
// as text and read back (the kinds below), and how two groups compare on it; the
// way the key is made says when it is written:
//   {name, value}                     always;
//   KeyUnlessDefault(name, value)     only when the member is not at its default;
//   KeyWrittenIf(name, value, pred)   only when the predicate holds for the group.
// A key that is not written compares equal when neither group writes it.
//
// Reading: a missing key gives the default; `.Or("OlderKey")` names keys read, in
// order, while the text read so far is empty (names older files used).
//
// A group nested in another reuses the inner table (Within(&TOuter::Inner, table)),
// a derived group its base's (Inherited<TDerived>(table)). A key with rules of its own
// says so in its entry: ComparedBy (how groups compare on it), ReadBy (how it is read,
// e.g. from several older keys), Computed (a text the group builds from elsewhere).

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ini_file.h"

namespace velmora {

// `d` as its base class `B` (const or not, as `d` is).
template <typename B, typename D>
auto& AsBase(D& d) {
  if constexpr (std::is_const_v<D>) {
    return static_cast<const B&>(d);
  } else {
    return static_cast<B&>(d);
  }
}

template <typename G>
struct OptionValue {
  std::function<void(const G&, IniFile&, const std::string& section, const std::string& key)> write;
  // Reads the key (a missing key gives the default); true when the file holds a
  // text for it that is not empty.
  std::function<bool(G&, const IniFile&, const std::string& section, const std::string& key)> read;
  std::function<bool(const G&)> isDefault;
  std::function<bool(const G&, const G&)> equal;
  // The value as a description shows it.
  std::function<std::string(const G&)> text;
};

template <typename G>
struct OptionKey {
  using When = std::function<bool(const G&)>;

  std::string name;
  OptionValue<G> value;
  // Empty: always written.
  When written;
  std::vector<std::string> olderNames;

  OptionKey(std::string keyName, OptionValue<G> keyValue) : name(std::move(keyName)), value(std::move(keyValue)) {}
  OptionKey(std::string keyName, OptionValue<G> keyValue, When when)
      : name(std::move(keyName)), value(std::move(keyValue)), written(std::move(when)) {}

  OptionKey Or(std::string olderName) const {
    OptionKey key = *this;
    key.olderNames.push_back(std::move(olderName));
    return key;
  }
  bool IsWritten(const G& group) const { return !written || written(group); }
};

template <typename G>
using OptionKeys = std::vector<OptionKey<G>>;

// A key written only when its member is not at its default.
template <typename G>
OptionKey<G> KeyUnlessDefault(std::string name, OptionValue<G> value) {
  std::function<bool(const G&)> when = [isDefault = value.isDefault](const G& g) { return !isDefault(g); };
  return OptionKey<G>(std::move(name), std::move(value), std::move(when));
}

// A key written only when the predicate holds for the group.
template <typename G, typename Predicate>
OptionKey<G> KeyWrittenIf(std::string name, OptionValue<G> value, Predicate predicate) {
  return OptionKey<G>(std::move(name), std::move(value), std::function<bool(const G&)>(std::move(predicate)));
}

// ---- value kinds ------------------------------------------------------------------

// A member written as text through a pair of conversions: `encode` makes the text
// written, `decode` the member from the text read (the default when the key is
// missing). Groups compare on the member unless `equal` is given.
template <typename G, typename T, typename Encode, typename Decode>
OptionValue<G> Coded(T G::*member, T defaultValue, Encode encode, Decode decode) {
  OptionValue<G> v;
  v.write = [member, encode](const G& g, IniFile& ini, const std::string& section, const std::string& key) {
    ini.WriteString(section, key, encode(g.*member));
  };
  v.read = [member, defaultValue, decode](G& g, const IniFile& ini, const std::string& section,
                                          const std::string& key) {
    const std::optional<std::string> text = ini.Read(section, key);
    g.*member = text ? decode(*text) : defaultValue;
    return text && !text->empty();
  };
  v.isDefault = [member, defaultValue](const G& g) { return g.*member == defaultValue; };
  v.equal = [member](const G& a, const G& b) { return a.*member == b.*member; };
  v.text = [member, encode](const G& g) { return std::string(encode(g.*member)); };
  return v;
}

// The same, with groups compared on the texts written (for lists whose text forgets
// a difference, such as an empty name).
template <typename G, typename T, typename Encode, typename Decode>
OptionValue<G> CodedByText(T G::*member, T defaultValue, Encode encode, Decode decode) {
  OptionValue<G> v = Coded(member, std::move(defaultValue), encode, decode);
  v.equal = [member, encode](const G& a, const G& b) { return encode(a.*member) == encode(b.*member); };
  return v;
}

template <typename G>
OptionValue<G> Text(std::string G::*member, std::string defaultValue = {}) {
  return Coded(
      member, std::move(defaultValue), [](const std::string& s) { return s; },
      [](const std::string& s) { return s; });
}

// An integer; `adjust` corrects a value read (a clamp, a default for a bad value).
template <typename G>
OptionValue<G> Int(int G::*member, int defaultValue, std::function<int(int)> adjust = {}) {
  OptionValue<G> v;
  v.write = [member](const G& g, IniFile& ini, const std::string& section, const std::string& key) {
    ini.WriteInteger(section, key, g.*member);
  };
  v.read = [member, defaultValue, adjust](G& g, const IniFile& ini, const std::string& section,
                                          const std::string& key) {
    const int value = ini.ReadInteger(section, key, defaultValue);
    g.*member = adjust ? adjust(value) : value;
    return ini.ValueExists(section, key);
  };
  v.isDefault = [member, defaultValue](const G& g) { return g.*member == defaultValue; };
  v.equal = [member](const G& a, const G& b) { return a.*member == b.*member; };
  v.text = [member](const G& g) { return std::to_string(g.*member); };
  return v;
}

// "1" or "0".
template <typename G>
OptionValue<G> Bool(bool G::*member, bool defaultValue) {
  OptionValue<G> v;
  v.write = [member](const G& g, IniFile& ini, const std::string& section, const std::string& key) {
    ini.WriteBool(section, key, g.*member);
  };
  v.read = [member, defaultValue](G& g, const IniFile& ini, const std::string& section, const std::string& key) {
    g.*member = ini.ReadBool(section, key, defaultValue);
    return ini.ValueExists(section, key);
  };
  v.isDefault = [member, defaultValue](const G& g) { return g.*member == defaultValue; };
  v.equal = [member](const G& a, const G& b) { return a.*member == b.*member; };
  v.text = [member](const G& g) { return std::string(g.*member ? "1" : "0"); };
  return v;
}

// The keys of another group reached through `part` (a function giving that group of
// this one: a member, or the base class), as keys of this group.
template <typename G, typename Inner, typename Part>
OptionKeys<G> Through(Part part, const OptionKeys<Inner>& inner) {
  OptionKeys<G> keys;
  for (const OptionKey<Inner>& k : inner) {
    const OptionValue<Inner>& iv = k.value;
    OptionValue<G> v;
    v.write = [part, w = iv.write](const G& g, IniFile& ini, const std::string& s, const std::string& key) {
      w(part(g), ini, s, key);
    };
    v.read = [part, r = iv.read](G& g, const IniFile& ini, const std::string& s, const std::string& key) {
      return r(part(g), ini, s, key);
    };
    v.isDefault = [part, d = iv.isDefault](const G& g) { return d(part(g)); };
    v.equal = [part, e = iv.equal](const G& a, const G& b) { return e(part(a), part(b)); };
    v.text = [part, t = iv.text](const G& g) { return t(part(g)); };
    std::function<bool(const G&)> when;
    if (k.written) when = [part, w = k.written](const G& g) { return w(part(g)); };
    OptionKey<G> key(k.name, std::move(v), std::move(when));
    key.olderNames = k.olderNames;
    keys.push_back(std::move(key));
  }
  return keys;
}

// The keys of the inner group held in `member`.
template <typename G, typename Inner>
OptionKeys<G> Within(Inner G::*member, const OptionKeys<Inner>& inner) {
  return Through<G, Inner>([member](auto& g) -> auto& { return g.*member; }, inner);
}

// The keys of the base class, as keys of the derived one.
template <typename Derived, typename Base>
OptionKeys<Derived> Inherited(const OptionKeys<Base>& base) {
  return Through<Derived, Base>([](auto& d) -> auto& { return AsBase<Base>(d); }, base);
}

// A value the group does not hold in a member of its own: `encode` gives the text
// written, `decode(group, text)` takes the text read (empty when missing). Groups
// compare elsewhere on it; it is never at a default.
template <typename G, typename Encode, typename Decode>
OptionValue<G> Computed(Encode encode, Decode decode) {
  OptionValue<G> v;
  v.write = [encode](const G& g, IniFile& ini, const std::string& section, const std::string& key) {
    ini.WriteString(section, key, encode(g));
  };
  v.read = [decode](G& g, const IniFile& ini, const std::string& section, const std::string& key) {
    const std::string text = ini.ReadString(section, key, "");
    decode(g, text);
    return !text.empty();
  };
  v.isDefault = [](const G&) { return false; };
  v.equal = [](const G&, const G&) { return true; };
  v.text = [encode](const G& g) { return std::string(encode(g)); };
  return v;
}

// A value compared by `equal` instead of on its member.
template <typename G, typename Equal>
OptionValue<G> ComparedBy(OptionValue<G> value, Equal equal) {
  value.equal = std::move(equal);
  return value;
}

// A value read by `read` (which returns whether it found a text that is not empty).
template <typename G, typename Read>
OptionValue<G> ReadBy(OptionValue<G> value, Read read) {
  value.read = std::move(read);
  return value;
}

// The tables one after the other.
template <typename G>
OptionKeys<G> Joined(std::initializer_list<OptionKeys<G>> parts) {
  OptionKeys<G> keys;
  for (const OptionKeys<G>& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

// ---- walking a table -----------------------------------------------------------------

template <typename G>
void SaveKeys(const OptionKeys<G>& keys, const G& group, IniFile& ini, const std::string& section) {
  for (const OptionKey<G>& key : keys) {
    if (key.IsWritten(group)) key.value.write(group, ini, section, key.name);
  }
}

template <typename G>
void LoadKeys(const OptionKeys<G>& keys, G& group, const IniFile& ini, const std::string& section) {
  for (const OptionKey<G>& key : keys) {
    bool found = key.value.read(group, ini, section, key.name);
    for (const std::string& older : key.olderNames) {
      if (found) break;
      found = key.value.read(group, ini, section, older);
    }
  }
}

template <typename G>
bool EqualKeys(const OptionKeys<G>& keys, const G& a, const G& b) {
  for (const OptionKey<G>& key : keys) {
    if (!key.IsWritten(a) && !key.IsWritten(b)) continue;
    if (!key.value.equal(a, b)) return false;
  }
  return true;
}

// "Key: value, Key: value" of the keys the group writes.
template <typename G>
std::string DescribeKeys(const OptionKeys<G>& keys, const G& group) {
  std::string text;
  for (const OptionKey<G>& key : keys) {
    if (!key.IsWritten(group)) continue;
    if (!text.empty()) text += ", ";
    text += key.name + ": " + key.value.text(group);
  }
  return text;
}

}  // namespace velmora
