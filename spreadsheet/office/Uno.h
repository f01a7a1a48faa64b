#pragma once

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <rtl/ustring.hxx>

#include <QString>

#include <initializer_list>

namespace spreadsheet::unoutil
{

namespace css = ::com::sun::star;

rtl::OUString toOUString(const QString& text);
QString toQString(const rtl::OUString& text);

css::beans::PropertyValue property(const char* name, const css::uno::Any& value);
css::uno::Sequence<css::beans::PropertyValue>
properties(std::initializer_list<css::beans::PropertyValue> list);

// The URL the office wants for a local path: UTF-8, percent-encoded.
rtl::OUString fileUrl(const QString& path);

// The exception's message without the office's source locations.
QString describe(const css::uno::Exception& e);

} // namespace spreadsheet::unoutil
