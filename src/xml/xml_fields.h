// One description per record shape that the account and seal files share,
// driving both directions: walked with an XmlOut it writes the shape, walked
// with an XmlIn it reads it back, so a field is added in one place and what
// is written is what is read. Each describes the content of the element that
// holds the record (its attributes, text and children); the element's name is
// the holder's business.
//
// A description names its fields in writing order. Reading does not depend on
// the order, and a field that is not named is neither written nor read.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "records/record_walk.h"
#include "records/records.h"
#include "xml/xml_kinds.h"

namespace quorv {

using record_walk::Is;

template <typename Io>
void describe(Io& io, Is<DateTime> auto& v) {
  io.value("day", v.day);
  io.value("month", v.month);
  io.value("year", v.year);
  io.value("hour", v.hour);
  io.value("minute", v.minute);
  io.value("second", v.second);
}

template <typename Io>
void describe(Io& io, Is<Position> auto& v) {
  io.attribute("x", v.x);
  io.attribute("y", v.y);
}

// Always in an array: `slot` or `index` names its place.
template <typename Io>
void describe(Io& io, Is<Item> auto& v) {
  io.attribute("itemId", v.itemId);
  io.place();
  io.attribute("ef0", v.ef0);
  io.attribute("efv0", v.efv0);
  io.attribute("ef1", v.ef1);
  io.attribute("efv1", v.efv1);
  io.attribute("ef2", v.ef2);
  io.attribute("efv2", v.efv2);
}

// `time` is unsigned 32-bit and written as such; read as signed only, every
// time above 2147483647 would come back as 0.
template <typename Io>
void describe(Io& io, Is<Affect> auto& v) {
  io.attribute("index", v.index);
  io.attribute("master", v.master);
  io.attribute("value", v.value);
  io.attribute("time", v.time, kI32OrU32);
  io.place();
}

template <typename Io>
void describe(Io& io, Is<Status> auto& v) {
  io.value("level", v.level, kU32);
  io.value("defense", v.defense, kU32);
  io.value("attack", v.attack, kU32);
  io.value("merchant", v.merchant, kU32);
  io.value("move", v.move);
  io.value("maxHp", v.maxHp);
  io.value("maxMp", v.maxMp);
  io.value("curHp", v.curHp);
  io.value("curMp", v.curMp);
  io.value("str", v.str);
  io.value("int", v.int_);
  io.value("des", v.des);
  io.value("con", v.con);
  io.element("mastery", [&] {
    io.attribute("mastery0", v.mastery[0]);
    io.attribute("mastery1", v.mastery[1]);
    io.attribute("mastery2", v.mastery[2]);
    io.attribute("mastery3", v.mastery[3]);
  });
}

// A skill bar: one `sk` entry per place, its place in `index`, every place
// written.
template <typename Io, typename Bar>
void skillbar(Io& io, std::string_view name, Bar& bar) {
  io.element(name, [&] {
    io.places("sk", bar, {"index"}, Written::always, [&](auto& skill) {
      io.place();
      io.content(skill);
    });
  });
}

// A container of `item` elements, each with its place in `slot`.
template <typename Io, typename Items>
void item_list(Io& io, std::string_view name, Items& items, Written written) {
  io.element(name, [&] { io.places("item", items, {"slot"}, written); });
}

// `affects` of a character: all places written, each `affect` with its place.
template <typename Io, typename Affects>
void affects(Io& io, Affects& list, const PlaceRule& rule) {
  io.element("affects", [&] { io.places("affect", list, rule, Written::always); });
}

}  // namespace quorv
