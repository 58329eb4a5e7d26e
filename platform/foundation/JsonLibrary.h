#pragma once
#include <string>

#include <nlohmann/json.hpp>

// The JSON library for every unit that reads or writes JSON values (json_fwd.hpp serves those that
// only name them). nlohmann::json is a class template: each unit using it compiled its whole value
// type, parser and writer again, a large share of a sanitizer build. They are compiled once, in
// JsonLibrary.cpp; units still compile the member templates they call (get<T>, parse of their input).
extern template class nlohmann::basic_json<>;
extern template class nlohmann::detail::serializer<nlohmann::json>;
extern template class nlohmann::detail::lexer<nlohmann::json, nlohmann::detail::iterator_input_adapter<const char*>>;
extern template class nlohmann::detail::parser<nlohmann::json, nlohmann::detail::iterator_input_adapter<const char*>>;
extern template class nlohmann::detail::lexer<nlohmann::json,
                                              nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
extern template class nlohmann::detail::parser<nlohmann::json,
                                               nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
