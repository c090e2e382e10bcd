// Navigation policy: the window shows the program's page and nothing else.
#include <string_view>

#include "platform/ventana/ventana_interna.h"

namespace corvalo::ventana {

// Nothing navigates the window away from the program's page (a dropped file, a link, a script).
gboolean InternoVentana::decidir(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType tipo, gpointer) {
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* accion = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion));
    std::string_view u = uri ? uri : "";
    if (es_pagina_propia(uri) || u == "about:blank" || u == "about:srcdoc") webkit_policy_decision_use(decision);
    else webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(r)) {
      webkit_policy_decision_ignore(decision);  // no downloads
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* InternoVentana::nueva_ventana(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace corvalo::ventana
