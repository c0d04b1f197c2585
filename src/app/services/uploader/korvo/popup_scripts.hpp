// The two page scripts that pick a category in the newer category page's search popup. Both
// take the expected category as their one argument and answer a text.
#pragma once

namespace korvo::scripts {

// Finds the popup's autocomplete component through the page's own component tree (the
// framework's node reference on the dropdown, the search input or a result entry), climbs
// to the first node whose props hold a non-empty option list, takes the first option whose
// label contains the expected text and calls the component's own selection handler with
// it, so the page's state changes as if the merchant had picked it. Answers a JSON object
// naming the handler ({"action", "label"}) or saying why nothing was called ("no_fiber",
// "no_autocomplete", "no_handler_after_climb", "options_no_match").
inline constexpr const char* kReactSelect = R"JS((expected) => {
  const firstSet = (obj, keys) => {
    if (!obj) return undefined;
    for (const k of keys) if (obj[k]) return obj[k];
    return undefined;
  };
  const isElement = (o) => !!(o && typeof o === 'object' && o.$$typeof);
  const fiberKey = (el) => Object.keys(el).find(
    (k) => k.startsWith('__reactFiber') || k.startsWith('__reactInternalInstance'));

  const entries = [
    document.querySelector('[data-testid="beast-core-input-autoComplete-dropdown"]'),
    document.querySelector('input[placeholder*="搜索"]'),
    document.querySelector('.SPP_searchItem_5-188-0'),
  ];
  let start = null;
  let found = false;
  for (const el of entries) {
    if (!el) continue;
    const key = fiberKey(el);
    if (key) {
      start = el[key];
      found = true;
      break;
    }
  }
  if (!found) {
    const input = document.querySelector('input[placeholder*="搜索"]');
    const diagKeys = input ? Object.keys(input).filter((k) => k.startsWith('__')).slice(0, 10) : [];
    return JSON.stringify({ error: 'no_fiber', diagKeys });
  }

  const MAX_DEPTH = 80;
  let node = start;
  let depth = 0;
  let listNode = null;
  let options = null;
  while (node && depth < MAX_DEPTH) {
    const props = node.memoizedProps || {};
    const opts = firstSet(props, ['options', 'dataSource', 'data', 'children']);
    if (Array.isArray(opts) && opts.length > 0) {
      listNode = node;
      options = opts;
      break;
    }
    node = node.return;
    depth++;
  }
  if (!listNode) return 'no_autocomplete';

  const labelKeys = ['label', 'text', 'title', 'value', 'name'];
  const valueKeys = ['value', 'label', 'text', 'title', 'name'];
  const labelOf = (o) => {
    let l;
    if (isElement(o)) l = firstSet(o.props, labelKeys);
    else if (o && typeof o === 'object') l = firstSet(o, labelKeys);
    else l = o;
    return String(l || '').trim();
  };
  const valueOf = (o) => {
    if (isElement(o)) return firstSet(o.props, valueKeys) || o;
    if (o && typeof o === 'object') return firstSet(o, valueKeys) || o;
    return o;
  };

  const index = options.findIndex((o) => {
    const label = labelOf(o);
    return label !== '' && label.includes(expected);
  });
  if (index < 0) {
    const first = options[0];
    const sample = options.slice(0, 3)
      .filter((o) => o !== null && o !== undefined)
      .map((o) => (typeof o === 'object' ? firstSet(o, ['label', 'text', 'value']) : String(o)))
      .filter((s) => s !== null && s !== undefined && s !== '');
    let firstOptKeys = [];
    if (isElement(first) && first.props) firstOptKeys = Object.keys(first.props);
    else if (first && typeof first === 'object') firstOptKeys = Object.keys(first);
    return JSON.stringify({ found: 'options_no_match', count: options.length, sample, firstOptKeys });
  }

  const option = options[index];
  const label = labelOf(option);
  const value = valueOf(option);
  const done = (action) => JSON.stringify({ action, label });
  // Calls the node's onSelect (value and option) or onChange (value); answers the action.
  const tryNode = (n, suffix) => {
    const p = (n && n.memoizedProps) || {};
    if (typeof p.onSelect === 'function') {
      p.onSelect(value, option);
      return done('onSelect' + suffix);
    }
    if (typeof p.onChange === 'function') {
      p.onChange(value);
      return done('onChange' + suffix);
    }
    return null;
  };

  let answer = tryNode(listNode, '');
  if (answer) return answer;
  for (let n = listNode.return, d = depth + 1; n && d < MAX_DEPTH; n = n.return, d++) {
    answer = tryNode(n, '_parent');
    if (answer) return answer;
  }
  if (isElement(option) && option._owner) {
    for (let n = option._owner, i = 0; n && i < 40; n = n.return, i++) {
      answer = tryNode(n, '_owner');
      if (answer) return answer;
    }
  }
  if (isElement(option) && option.props) {
    for (const k of ['onClick', 'onSelect', 'onPress', 'onMouseDown', 'onItemClick', 'onOptionSelect']) {
      if (typeof option.props[k] === 'function') {
        try {
          option.props[k]({ target: {}, currentTarget: {} }, option);
        } catch (e) {
          // the option's own handler may expect a real event; it ran as far as it could
        }
        return done('option_handler_' + k);
      }
    }
  }
  const parentProps = listNode.return && listNode.return.memoizedProps;
  const parentHandlerKeys = parentProps
    ? Object.keys(parentProps).filter((k) => typeof parentProps[k] === 'function').slice(0, 20)
    : [];
  return JSON.stringify({ found: 'no_handler_after_climb', label, parentHandlerKeys });
})JS";

// Clicks, with mouse events, the first entry of the popup's autocomplete dropdown whose text
// contains the expected text. Answers "clicked" or "not_found".
inline constexpr const char* kDomClick = R"JS((expected) => {
  const items = document.querySelectorAll(
    '[data-testid="beast-core-input-autoComplete-dropdown"] .SPP_searchItem_5-188-0');
  for (const el of items) {
    if ((el.textContent || '').includes(expected)) {
      const init = { bubbles: true, cancelable: true, button: 0 };
      el.dispatchEvent(new MouseEvent('mousedown', init));
      el.dispatchEvent(new MouseEvent('mouseup', init));
      el.click();
      return 'clicked';
    }
  }
  return 'not_found';
})JS";

}  // namespace korvo::scripts
