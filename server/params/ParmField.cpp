/*
 * Keeps the parts as given at construction; later value changes pass the type's check before
 * anything is stored.
 */
#include "server/params/ParmField.h"

#include <utility>

CParmField::CParmField(const CParmType& type, std::string name, std::string value)
    : name_(std::move(name)), value_(std::move(value)), type_(type) {}

bool CParmField::SetValue(const std::string& value) {
    if (!IsValid(value)) return false;
    value_ = value;
    return true;
}
