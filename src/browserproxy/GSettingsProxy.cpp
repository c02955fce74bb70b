// GNOME's proxy lives in GSettings: org.gnome.system.proxy (mode) and its children .http and
// .https (host, port). They are written through GIO, which stores them where the desktop
// keeps its settings (dconf on a desktop, or the backend GSETTINGS_BACKEND names).
#define G_SETTINGS_ENABLE_BACKEND
#include "browserproxy/DesktopProxy.h"

#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <memory>
#include <vector>

namespace browserproxy {

namespace {

constexpr char kProxySchema[] = "org.gnome.system.proxy";

struct UnrefObject
{
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct UnrefSchema
{
    void operator()(GSettingsSchema* p) const { g_settings_schema_unref(p); }
};
struct UnrefKey
{
    void operator()(GSettingsSchemaKey* p) const { g_settings_schema_key_unref(p); }
};
struct UnrefVariant
{
    void operator()(GVariant* p) const { g_variant_unref(p); }
};
using Settings = std::unique_ptr<GSettings, UnrefObject>;
using Backend = std::unique_ptr<GSettingsBackend, UnrefObject>;
using Schema = std::unique_ptr<GSettingsSchema, UnrefSchema>;
using SchemaKey = std::unique_ptr<GSettingsSchemaKey, UnrefKey>;
using Variant = std::unique_ptr<GVariant, UnrefVariant>;

struct Value
{
    std::string schema; // full schema id
    const char* key;
    Variant value;
    Settings settings{};
};

std::string printed(GVariant* v)
{
    gchar* text = g_variant_print(v, FALSE);
    std::string s = text;
    g_free(text);
    return s;
}

// Whether the schema holds `key` with the value's type and takes the value; else why not.
// GIO ends the process on a write to a key that is not there, so this comes first.
bool fits(GSettingsSchema* schema, const Value& v, std::string& why)
{
    if (!g_settings_schema_has_key(schema, v.key)) {
        why = "GSettings の " + v.schema + " に " + v.key + " がありません";
        return false;
    }
    const SchemaKey key(g_settings_schema_get_key(schema, v.key));
    if (!g_variant_type_equal(g_settings_schema_key_get_value_type(key.get()),
                              g_variant_get_type(v.value.get())) ||
        !g_settings_schema_key_range_check(key.get(), v.value.get())) {
        why = "GSettings の " + v.schema + " " + v.key + " は " + printed(v.value.get()) +
              " を受け付けません";
        return false;
    }
    return true;
}

} // namespace

Outcome SetGSettingsProxy(const std::string& host, int port, bool socks)
{
    Outcome outcome;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default(); // not owned
    const Schema proxy(source ? g_settings_schema_source_lookup(source, kProxySchema, TRUE)
                              : nullptr);
    if (!proxy) {
        outcome.tried = std::string("GSettings のスキーマ ") + kProxySchema;
        return outcome;
    }
    outcome.state = Outcome::State::Failed;

    // A process without a real backend keeps values in memory only: nobody else would ever
    // see them, which is no setting at all.
    const Backend backend(g_settings_backend_get_default());
    const std::string backendType = G_OBJECT_TYPE_NAME(backend.get());
    if (backendType == "GMemorySettingsBackend" || backendType == "GNullSettingsBackend") {
        outcome.reason = "GSettings に保存先がありません (" + backendType + ")";
        return outcome;
    }

    const std::string http = std::string(kProxySchema) + ".http";
    const std::string https = std::string(kProxySchema) + ".https";
    auto value = [](std::string schema, const char* key, GVariant* v) {
        return Value{std::move(schema), key, Variant(g_variant_ref_sink(v))};
    };
    // The mode last: a reader in between never sees a manual proxy without its address.
    std::vector<Value> values;
    if (socks) {
        const std::string socksSchema = std::string(kProxySchema) + ".socks";
        values.push_back(value(socksSchema, "host", g_variant_new_string(host.c_str())));
        values.push_back(value(socksSchema, "port", g_variant_new_int32(port)));
        // An HTTP proxy set before would still take the web's requests.
        values.push_back(value(http, "host", g_variant_new_string("")));
        values.push_back(value(https, "host", g_variant_new_string("")));
    } else {
        values.push_back(value(http, "host", g_variant_new_string(host.c_str())));
        values.push_back(value(http, "port", g_variant_new_int32(port)));
        values.push_back(value(https, "host", g_variant_new_string(host.c_str())));
        values.push_back(value(https, "port", g_variant_new_int32(port)));
    }
    values.push_back(value(kProxySchema, "mode", g_variant_new_string("manual")));

    for (Value& v : values) {
        const Schema schema(g_settings_schema_source_lookup(source, v.schema.c_str(), TRUE));
        if (!schema) {
            outcome.reason = "GSettings のスキーマ " + v.schema + " がありません";
            return outcome;
        }
        if (!fits(schema.get(), v, outcome.reason))
            return outcome;
        v.settings.reset(g_settings_new_full(schema.get(), backend.get(), nullptr));
    }
    // Nothing is written unless everything can be: a half-set proxy is worse than none.
    for (const Value& v : values) {
        if (!g_settings_is_writable(v.settings.get(), v.key)) {
            outcome.reason = "GSettings の " + v.schema + " " + v.key + " に書き込めません";
            return outcome;
        }
    }
    for (const Value& v : values) {
        if (!g_settings_set_value(v.settings.get(), v.key, v.value.get())) {
            outcome.reason = "GSettings の " + v.schema + " " + v.key + " に書き込めません";
            return outcome;
        }
    }
    // Backends may write later (dconf sends the change to its service); wait for it, then
    // read back what now stands there.
    g_settings_sync();
    for (const Value& v : values) {
        const Variant stored(g_settings_get_value(v.settings.get(), v.key));
        if (!g_variant_equal(stored.get(), v.value.get())) {
            outcome.reason = "GSettings の " + v.schema + " " + v.key + " を読み戻すと " +
                             printed(stored.get()) + " でした";
            return outcome;
        }
    }
    outcome.state = Outcome::State::Set;
    return outcome;
}

} // namespace browserproxy
