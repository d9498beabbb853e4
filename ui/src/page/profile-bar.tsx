// The profile bar: saved filter profiles to apply or remove, and the control
// that saves the current chips and search text under a name.

import { memo, useState } from 'react';
import { PROFILES } from '../texts';
import type { Profile } from './profiles';

export interface ProfileBarProps {
  profiles: readonly Profile[];
  apply(profile: Profile): void;
  remove(id: string): void;
  /** Saves under the name; returns false when the trimmed name is empty. */
  save(name: string): boolean;
}

function ProfileBarView({ profiles, apply, remove, save }: ProfileBarProps) {
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState('');
  const submit = () => {
    if (!save(name)) return;
    setName('');
    setEditing(false);
  };
  return (
    <div className="profile-bar">
      <span className="profile-label">{PROFILES.label}</span>
      {profiles.map((profile) => (
        <span key={profile.id} className="profile-chip">
          <button type="button" className="profile-apply" onClick={() => apply(profile)}>
            {profile.name}
          </button>
          <button
            type="button"
            className="profile-remove"
            title={PROFILES.remove_tooltip}
            aria-label={PROFILES.remove_tooltip}
            onClick={() => remove(profile.id)}
          >
            {PROFILES.remove}
          </button>
        </span>
      ))}
      {editing ? (
        <span className="profile-save">
          <input
            className="profile-name"
            type="text"
            autoFocus
            placeholder={PROFILES.name_placeholder}
            value={name}
            onChange={(event) => setName(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                submit();
              } else if (event.key === 'Escape') {
                event.preventDefault();
                setName('');
                setEditing(false);
              }
            }}
          />
          <button type="button" className="btn accent" onClick={submit}>
            {PROFILES.save}
          </button>
        </span>
      ) : (
        <button type="button" className="profile-add" onClick={() => setEditing(true)}>
          {PROFILES.save_current}
        </button>
      )}
    </div>
  );
}

export const ProfileBar = memo(ProfileBarView);
