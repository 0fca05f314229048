#pragma once

// The node-level steps of xml2json, for code that already holds a parsed RapidXML tree.

#include <rapidjson/document.h>
#include <rapidxml/rapidxml.hpp>

#include <cstddef>

// Sets `out` to the JSON value of one node (see xml2json). `depth` is the node's nesting level; a node
// deeper than kMaxXmlDepth throws std::runtime_error.
void traverse_node(const rapidxml::xml_node<>* node, rapidjson::Value& out,
                   rapidjson::Document::AllocatorType& allocator, size_t depth);

// Adds a string member "@<name>" to `object` for each attribute of `element`, in document order.
void add_attributes(const rapidxml::xml_node<>* element, rapidjson::Value& object,
                    rapidjson::Document::AllocatorType& allocator);

// Adds `value` (moved from) under `name` to `object`. A repeated name turns the member into an array of
// every value so far, re-added as the object's last member (RapidJSON's removal moves the last member
// into the removed member's place).
void to_array_form(const char* name, size_t nameLength, rapidjson::Value& object, rapidjson::Value& value,
                   rapidjson::Document::AllocatorType& allocator);

// As to_array_form, for a name already made into a value (moved from, with `value`).
void AddOrMerge(rapidjson::Value& key, rapidjson::Value& object, rapidjson::Value& value,
                rapidjson::Document::AllocatorType& allocator);
